-- Billing reading sheets: a sheet (ly 0) becomes an unpaid bill (ly 1) with
-- the billed volume, unit price, surcharge total and detail, and the late-fee
-- rule the workstation computed from the tables it loaded.
--
--   ly_watch      one sheet, the 14 texts the reading-sheet page sends;
--                 answers errs, hid, lastnum
--   ly_watch_all  many sheets at once (items as JSON text, the rule once);
--                 one row per item in the order given: nid, errs, hid, lastnum
--
-- Both take the customers' row locks first (ly_watch_all in ascending
-- customer number), then the sheets' (in ascending id), and re-check each
-- sheet against what the workstation saw and against the tariff as it stands
-- now; a refused sheet writes nothing and the others go on. The caller's
-- transaction commits what ly_watch_all billed. A malformed argument is
-- answered with a refusal text, never raised.
--
-- Water read once is billed once. An ordinary sheet (rets 0) bills new
-- water: it is dated after the customer's last reading day and starts at his
-- last reading, unless a meter change is dated after it (then it is a
-- reading of the old meter, whose end the change's final volume stands for).
-- Billing it moves the last reading day to the sheet's, and the last reading
-- to its end unless such a change came after it. A sheet returned by a refund
-- (rets 1) was billed before: billing it again moves neither the last reading
-- (which went past it when it was first billed) nor the last day backwards.
-- The workstation's update-last flag is checked for its form only: the
-- catalog decides from its own rows. An ordinary sheet is not billed while
-- it is dated after the catalog's today.
--
-- A sheet that no longer fits the customer's readings (its day not after
-- his last reading day, or its start not his last reading) is not cured by
-- listing it again: its refusal says what the operator does (bill his
-- earlier sheet first, or delete this one and enter the reading again).
--
-- A bill carries the volume still owed on replaced meters (wa_user.changenum)
-- and closes every open meter change of the customer (isover 1, bill_nid);
-- it records the carry in chg_num and the latest change in chg_hid, and
-- answers them as lastnum and hid.
--
-- The surcharge detail stored is the detail of the active surcharges for the
-- sheet's day in the one form every workstation writes (readings_surcharge_xml);
-- any other text is refused.
--
-- No figure beyond its column: a sheet whose water fee or surcharge does not
-- fit numeric(14,2), or which would take the customer's unpaid bills
-- together (what the counter charges at once) beyond it, is refused with a
-- text naming the customer.
--
-- A sheet whose billing raises (a row of the customer the catalog cannot
-- write) is undone alone and answered with a refusal naming the customer and
-- the error; the other sheets of the call are billed (ly_watch_all bills the
-- items again one by one when the whole call raised).
--
-- No bill is written below zero: a customer without a price class, a price,
-- an active surcharge or a late-fee value below zero (rows an older catalog
-- let in) refuse the sheet with a text that names what to correct.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.

-- The tariff as it stands: the active surcharges once per bill and per cubic
-- metre, and the late-fee rule (fee off, kind 1, day 1, 0 when none is set).
create or replace function readings_tariff(out fixed_sum numeric, out per_m3 numeric,
                                           out zisuse integer, out ztype integer, out zdate integer,
                                           out zmoney numeric)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
begin
    select coalesce(sum(o.omoney) filter (where o.otype <> 0), 0),
           coalesce(sum(o.omoney) filter (where o.otype = 0), 0)
    into fixed_sum, per_m3
    from bx_other o where o.isuse = 1;
    select z.zisuse, z.ztype, z.zdate, z.zmoney into zisuse, ztype, zdate, zmoney
    from bx_znj z order by z.zid limit 1;
    if not found then
        zisuse := 0; ztype := 1; zdate := 1; zmoney := 0;
    end if;
end
$$;

-- The rule texts the workstation sent, or null when one does not parse.
create or replace function readings_rule(p_zisuse text, p_ztype text, p_zdate text, p_zmoney text,
                                         out zisuse integer, out ztype integer, out zdate integer,
                                         out zmoney numeric)
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    i bigint := arg_int(p_zisuse);
    k bigint := arg_int(p_ztype);
    d bigint := arg_int(p_zdate);
begin
    if i in (0, 1) and k between 0 and 2 and d between -2147483648 and 2147483647 then
        zisuse := i;
        ztype := k;
        zdate := d;
        zmoney := arg_money(p_zmoney);
    end if;
end
$$;


-- A text as the workstations write it into the surcharge detail: the five
-- characters XML reserves for markup as entity references, what XML cannot
-- carry (control characters other than tab, line feed and carriage return;
-- U+FFFE, U+FFFF) as '?'.
-- (No search_path of its own: it names catalog functions only, and so it is
-- inlined where it is used.)
create or replace function readings_xml_escape(t text)
returns text
language sql immutable parallel safe
as $$
    select regexp_replace(
        replace(replace(replace(replace(t, '&', '&amp;'), '<', '&lt;'), '>', '&gt;'), '"', '&quot;'),
        E'[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\ufffe\\uffff]', '?', 'g')
$$;

-- The surcharge detail of a bill read on p_day as the workstations build it
-- from the tables they load: one block per active surcharge in the order of
-- oid, five lines each ended by CR LF (<watch types="T">, <date>D</date>,
-- <names>N</names>, <money>M</money>, </watch>), the name without the blanks
-- around it, the amount in its shortest decimal form; '' with none active.
-- p_day is a day of the calendar (written as it is).
create or replace function readings_surcharge_xml(p_day text)
returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select coalesce(string_agg(
                '<watch types="' || readings_xml_escape(o.otype::text) || E'">\r\n'
                || '<date>' || p_day || E'</date>\r\n'
                || '<names>' || readings_xml_escape(btrim(o.oname, E' \t\r\n')) || E'</names>\r\n'
                || '<money>' || trim_scale(o.omoney)::text || E'</money>\r\n'
                || E'</watch>\r\n', '' order by o.oid), '')
            from bx_other o
            where o.isuse = 1);
end
$$;

-- True when p_xml is a surcharge detail of day p_day in the form the
-- workstations write (any number of blocks, escaped texts, decimal amounts).
create or replace function readings_xml_form(p_xml text, p_day text)
returns boolean
language sql immutable parallel safe
as $$
    select p_day ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
       and p_xml ~ (E'^(?:<watch types="(?:[^"<>&\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f]|&(?:amp|lt|gt|quot);)*">\r\n'
                    || '<date>' || p_day || E'</date>\r\n'
                    || E'<names>(?:[^<>&\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f]|&(?:amp|lt|gt|quot);)*</names>\r\n'
                    || E'<money>-?[0-9]+(?:[.][0-9]+)?</money>\r\n'
                    || E'</watch>\r\n)*$')
$$;

-- The items of a billing call read as values, each with its sheet, the
-- sheet's customer and what billing needs of them, in item order; only the
-- items that are the k-th of their customer (by the customer number an item
-- names) in the call. A value that does not parse is null; an item that is
-- no object is marked malformed (nid 0). (Every name in it is qualified and
-- it has no search_path of its own, so that the billing statement takes it
-- in and plans it once.)
set client_min_messages = warning;
drop function if exists readings_items(jsonb);
create or replace function readings_items(p_items jsonb, k integer)
returns table (ord bigint, malformed boolean, nid integer, usernum text, day text, end_num bigint, flag text,
               volume bigint, price numeric, surcharge numeric, carry bigint, xml text,
               s_nid integer, s_usernum text, s_start integer, s_end integer, s_dates text, s_ly integer,
               s_rets integer, u_changenum integer, u_lastdate text, u_lastnum integer, u_price numeric,
               u_tmin integer, open_hid integer, later_change boolean)
language sql stable
as $$
    select i.ord, i.malformed, coalesce(v.nid, 0), v.usernum, public.arg_day(i.e->>'date'),
           public.arg_int(i.e->>'end'), btrim(coalesce(i.e->>'flag', ''), E' \t\r\n'),
           public.arg_int(i.e->>'volume'), public.arg_money(i.e->>'price'),
           public.arg_money(i.e->>'surcharge'), public.arg_int(i.e->>'carry'), coalesce(i.e->>'xml', ''),
           w.nid, w.usernum::text, w.start_num, w.end_num, w.dates::text, w.ly::integer, w.rets::integer,
           c.changenum, c.lastdate::text, c.lastnum, p.tmoney, coalesce(p.tmin, 0),
           (select max(h.hid) from public.wa_chnum h where h.usernum = c.usernum and h.isover = 0),
           exists (select 1 from public.wa_chnum h where h.usernum = c.usernum and h.dates > w.dates)
    from (select a.e, a.ord, a.malformed, a.usernum,
                 row_number() over (partition by a.usernum order by a.ord) as occ
          from (select x.e, x.ord, jsonb_typeof(x.e) <> 'object' as malformed,
                       case when jsonb_typeof(x.e) = 'object'
                            then btrim(coalesce(x.e->>'usernum', ''), E' \t\r\n') else '' end as usernum
                from jsonb_array_elements(p_items) with ordinality as x (e, ord)) a) i
    cross join lateral (
        select case when not i.malformed then public.arg_id(i.e->>'nid') end as nid,
               i.usernum) v
    left join public.wa_wnum w on w.nid = v.nid
    left join public.wa_user c on c.usernum = w.usernum
    left join public.bx_type p on p.tid = c.type0
    where i.occ = k
    order by i.ord
$$;

-- Bills the items (see ly_watch_all) under the rule sent; the caller holds
-- the row locks of the customers and the sheets. One answer per item, with
-- its place in the call (ord). Set by set: the first item of every customer,
-- then the second, ..., so that a second sheet of a customer is checked
-- against what billing the first one wrote.
drop function if exists readings_bill_items(jsonb, text, text, text, text);
create or replace function readings_bill_items(p_items jsonb, p_zisuse text, p_ztype text, p_zdate text,
                                               p_zmoney text)
returns table (ord bigint, nid integer, errs text, hid integer, lastnum integer)
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
-- One plan for every call: the items are a parameter whose size the planner
-- cannot see, so planning the statement again each call buys nothing.
set plan_cache_mode = force_generic_plan
as $$
#variable_conflict use_column
declare
    k_malformed constant text := '抄表单数据错误,请刷新抄表单!';
    k_gone constant text := '抄表单不存在或已提交收费,请刷新抄表单!';
    k_edited constant text := '抄表单已被修改,请刷新抄表单!';
    k_carried constant text := '用户换表欠量已变化,请刷新抄表单!';
    k_tariff constant text := '收费标准已变化,请刷新抄表单!';
    -- The largest amount numeric(14,2) holds.
    k_most constant numeric := 999999999999.99;
    r record;
    t record;
    -- The detail of the active surcharges with chr(1) for the day (a text the
    -- escaped names cannot hold).
    v_xml text := readings_surcharge_xml(chr(1));
    v_today text := left(clock_now_text(), 10);
    -- An active surcharge below zero (a row an older catalog let in).
    v_negative_surcharge boolean := exists (select 1 from bx_other o where o.isuse = 1 and o.omoney < 0);
    rounds integer;
begin
    select * into r from readings_rule(p_zisuse, p_ztype, p_zdate, p_zmoney);
    select * into t from readings_tariff();
    -- As many rounds as one customer has items.
    select coalesce(max(c), 0) into rounds
    from (select count(*) as c
          from jsonb_array_elements(p_items) e
          group by case when jsonb_typeof(e) = 'object' then btrim(coalesce(e->>'usernum', ''), E' \t\r\n') end) x;
    for k in 1 .. rounds loop
        return query
        with x as (
            select i.*, greatest(i.end_num - i.s_start, i.u_tmin) + i.u_changenum as billed
            from readings_items(p_items, k) i
        ),
        v as (
            select x.*, case
                when x.malformed then k_malformed
                when x.nid = 0 or x.usernum = '' then k_gone
                when x.end_num is null or x.end_num not between 0 and 10000000 then '读数超出范围(0至10000000)!'
                when x.day is null then k_edited
                when x.flag not in ('0', '1') then k_malformed
                when x.carry is null or x.carry < 0 then k_carried
                when x.volume is null or x.volume not between 0 and 2147483647 or x.price is null
                     or x.surcharge is null or r.zmoney is null then k_tariff
                when x.xml <> replace(v_xml, chr(1), x.day) and not readings_xml_form(x.xml, x.day) then k_malformed
                when x.s_nid is null or x.s_ly <> 0 or x.s_usernum <> x.usernum then k_gone
                when x.s_end <> x.end_num or x.s_dates <> x.day then k_edited
                when x.end_num < x.s_start then '止方不能小于起方!'
                when x.s_rets = 0 and x.day collate "C" > v_today then
                    '抄表日期[' || x.day || ']晚于今天,请修改抄表日期后再提交!'
                -- New water: after the last reading day, from the last reading
                -- (a reading of a meter replaced later excepted). An earlier
                -- ordinary sheet still waiting (after the last reading day)
                -- is billed first; otherwise the sheet overlaps what was
                -- billed and is entered anew.
                when x.s_rets = 0 and x.u_lastdate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
                     and x.day collate "C" <= x.u_lastdate then
                    '抄表日期必须晚于上次抄表日期[' || x.u_lastdate || '],请删除此抄表单后重新录入!'
                when x.s_rets = 0 and not x.later_change and x.s_start <> x.u_lastnum then
                    coalesce((select '该用户[' || max(e.dates) || ']的抄表单还未提交收费,请先提交!'
                              from wa_wnum e
                              where e.usernum = x.s_usernum and e.ly = 0 and e.rets = 0
                                and e.dates < x.s_dates collate "C"
                                and e.dates > coalesce(x.u_lastdate, '') collate "C"),
                             '抄表单起方[' || x.s_start || ']与用户上次止方[' || x.u_lastnum
                             || ']不符,请删除此抄表单后重新录入!')
                -- The owed volume is the open changes' (I5): a volume owed
                -- without an open change, or the other way round, cannot be
                -- billed.
                when x.u_changenum <> x.carry or (x.u_changenum > 0 and x.open_hid is null) then k_carried
                -- No bill below zero: a customer without a price class, or a
                -- tariff with a value below zero, is not billed.
                when x.u_price is null then '该用户没有水价类别,请在用户资料中选择水价类别后再提交!'
                when x.u_price < 0 or x.price < 0 then '水价不能为负数,请检查水价分类设置!'
                when v_negative_surcharge or x.surcharge < 0 then '附加费不能为负数,请检查附加费设置!'
                when r.zmoney < 0 or t.zmoney < 0 then '滞纳金设置不能为负数,请检查滞纳金设置!'
                when x.billed <> x.volume or x.billed > 2147483647 or x.price <> x.u_price
                     or x.surcharge <> t.fixed_sum + t.per_m3 * x.billed
                     or r.zisuse <> t.zisuse or r.ztype <> t.ztype or r.zdate <> t.zdate or r.zmoney <> t.zmoney
                     or x.xml <> replace(v_xml, chr(1), x.day) then k_tariff
                -- Every figure fits the ledger's columns: the bill's water
                -- fee and surcharge, and what the counter charges at once,
                -- the customer's unpaid bills with this one.
                when x.billed * x.price > k_most or x.surcharge > k_most then
                    '用户[' || x.s_usernum || ']的水费或附加费超出金额上限(' || k_most
                    || '元),不能提交收费,请检查水价分类和读数!'
                when x.billed * x.price + x.surcharge
                     + coalesce((select sum(b.use_xt * b.only_money + b.oth_money) from wa_wnum b
                                 where b.usernum = x.s_usernum and b.ly = 1), 0) > k_most then
                    '用户[' || x.s_usernum || ']的未缴水费合计将超出金额上限(' || k_most
                    || '元),请先收费再提交!'
                else '0'
            end as verdict
            from x
        ),
        ok as (
            select * from v where v.verdict = '0'
        ),
        -- Every open change of the customer is carried by this bill.
        closed as (
            update wa_chnum h set isover = 1, bill_nid = ok.nid
            from ok
            where h.usernum = ok.s_usernum and h.isover = 0 and ok.open_hid is not null
        ),
        billed as (
            update wa_wnum w
            set ly = 1, use_xt = ok.billed, only_money = ok.price, oth_money = ok.surcharge,
                zisuse = r.zisuse, ztype = r.ztype, zdate = r.zdate, zmoney = r.zmoney, xml = ok.xml,
                chg_num = ok.u_changenum, chg_hid = coalesce(ok.open_hid, 0)
            from ok
            where w.nid = ok.nid
        ),
        moved as (
            update wa_user u
            set changenum = 0,
                lastnum = case when ok.s_rets = 0 and not ok.later_change then ok.end_num::integer
                               else u.lastnum end,
                lastdate = case when ok.s_rets = 0 or u.lastdate !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
                                     or ok.day collate "C" > u.lastdate then ok.day
                                else u.lastdate end
            from ok
            where u.usernum = ok.s_usernum
        )
        select v.ord, v.nid, v.verdict,
               case when v.verdict = '0' then coalesce(v.open_hid, 0) else 0 end,
               case when v.verdict = '0' then v.u_changenum else 0 end
        from v;
    end loop;
end
$$;

-- The refusal of a sheet whose billing raised: the customer and the error.
create or replace function readings_raised_text(p_usernum text, p_error text)
returns text
language sql immutable parallel safe
as $$
    select '用户[' || coalesce(btrim(p_usernum, E' \t\r\n'), '') || ']的抄表单提交收费时出错,没有提交:' || p_error
$$;

-- One sheet: the 14 texts the reading-sheet page sends.
create or replace function ly_watch(p_nid text, p_usernum text, p_date text, p_end text, p_flag text,
                                    p_volume text, p_price text, p_surcharge text, p_carry text, p_xml text,
                                    p_zisuse text, p_ztype text, p_zdate text, p_zmoney text)
returns table (errs text, hid integer, lastnum integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_nid bigint := arg_int(p_nid);
    v_errs text;
    v_hid integer;
    v_lastnum integer;
begin
    if session_refusal('ly_watch') is not null then
        return query select session_refusal('ly_watch'), 0, 0;
        return;
    end if;
    perform 1 from wa_user u where u.usernum = btrim(coalesce(p_usernum, ''), E' \t\r\n') for update;
    if v_nid between 1 and 2147483647 then
        perform 1 from wa_wnum w where w.nid = v_nid for update;
    end if;
    -- A sheet whose billing raises (a row of the customer the catalog cannot
    -- write) is undone and answered with a refusal naming the customer.
    begin
        select b.errs, b.hid, b.lastnum into v_errs, v_hid, v_lastnum
        from readings_bill_items(
            jsonb_build_array(jsonb_build_object('nid', p_nid, 'usernum', p_usernum, 'date', p_date, 'end', p_end,
                                                 'flag', p_flag, 'volume', p_volume, 'price', p_price,
                                                 'surcharge', p_surcharge, 'carry', p_carry, 'xml', p_xml)),
            p_zisuse, p_ztype, p_zdate, p_zmoney) b;
    exception when others then
        v_errs := readings_raised_text(p_usernum, sqlerrm);
        v_hid := 0;
        v_lastnum := 0;
    end;
    return query select v_errs, v_hid, v_lastnum;
end
$$;

-- Many sheets: items is the text of a JSON array of objects with the texts
-- of ly_watch's first ten arguments under the keys nid, usernum, date, end,
-- flag, volume, price, surcharge, carry and xml (every value a string); the
-- rule is the same for every item. One row per item, in item order. Text
-- that is no JSON array is answered with one refusal row (nid 0).
drop function if exists ly_watch_all(jsonb, text, text, text, text);
create or replace function ly_watch_all(p_items text, p_zisuse text, p_ztype text, p_zdate text,
                                        p_zmoney text)
returns table (nid integer, errs text, hid integer, lastnum integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_items jsonb;
    v_nid integer[];
    v_errs text[];
    v_hid integer[];
    v_lastnum integer[];
    v_item jsonb;
begin
    begin
        v_items := p_items::jsonb;
    exception when others then
        v_items := null;
    end;
    if v_items is null or jsonb_typeof(v_items) <> 'array' then
        return query select 0, '抄表单数据错误,请刷新抄表单!'::text, 0, 0;
        return;
    end if;
    -- Refused: every item, in item order.
    if session_refusal('ly_watch_all') is not null then
        return query
        select coalesce(case when jsonb_typeof(i) = 'object' then arg_id(i->>'nid') end, 0),
               session_refusal('ly_watch_all'), 0, 0
        from jsonb_array_elements(v_items) i;
        return;
    end if;
    -- The customers in ascending number, then the sheets in ascending id.
    perform 1 from wa_user u
    where u.usernum in (select btrim(i->>'usernum', E' \t\r\n') from jsonb_array_elements(v_items) i
                        where jsonb_typeof(i) = 'object')
    order by u.usernum
    for update;
    perform 1 from wa_wnum w
    where w.nid in (select arg_int(i->>'nid') from jsonb_array_elements(v_items) i
                    where jsonb_typeof(i) = 'object')
    order by w.nid
    for update;
    -- All at once; when that raises (a row the catalog cannot write), none
    -- of it stays and the items are billed again one by one, in item order,
    -- each undone alone when it raises and answered with its refusal.
    begin
        select array_agg(b.nid order by b.ord), array_agg(b.errs order by b.ord),
               array_agg(b.hid order by b.ord), array_agg(b.lastnum order by b.ord)
        into v_nid, v_errs, v_hid, v_lastnum
        from readings_bill_items(v_items, p_zisuse, p_ztype, p_zdate, p_zmoney) b;
    exception when others then
        for v_item in select x.e from jsonb_array_elements(v_items) with ordinality as x (e, ord) order by x.ord loop
            begin
                return query
                select b.nid, b.errs, b.hid, b.lastnum
                from readings_bill_items(jsonb_build_array(v_item), p_zisuse, p_ztype, p_zdate, p_zmoney) b;
            exception when others then
                return query
                select coalesce(case when jsonb_typeof(v_item) = 'object' then arg_id(v_item->>'nid') end, 0),
                       readings_raised_text(case when jsonb_typeof(v_item) = 'object' then v_item->>'usernum' end,
                                            sqlerrm),
                       0, 0;
            end;
        end loop;
        return;
    end;
    return query select * from unnest(v_nid, v_errs, v_hid, v_lastnum);
end
$$;
