-- Special-case charging: one unpaid bill collected with the figures the
-- operator edited (readings, billed volume, unit price, surcharge lines, the
-- late-fee rule and the day the late fee runs to), paid in cash, from the
-- prepaid balance or by the bank.
--
--   ts_money  the 26 texts of the special-charging dialog; answers errs, mtx
--             (the customer's balance afterwards) and mid (the payment, 0
--             when refused)
--
-- The server time is the moment of the payment: a time of the calendar
-- within clock_tolerance() of the catalog's clock (00_args.sql). The
-- cut-off day is the operator's choice. The invoice is taken as the counter
-- takes it: with flag 1 a number of at most 30 digits, with flag 0 none.
--
-- Nothing the workstation computed is taken on trust: every figure is
-- computed again from the edited inputs and the call is refused unless they
-- agree to the cent:
--   water fee W = billed volume * unit price;
--   surcharge S = the sum of the surcharge detail's lines: a line of kind "0"
--                 volume * its amount, any other line its amount;
--   late fee  L = calc_late_fee under the rule sent, over W + S, from the
--                 bill's reading day as of the cut-off day (none: 0);
--   due = received = W + S + L.
-- The bill keeps its own id: it moves from wa_wnum to wa_kkva with the edited
-- figures, rule and detail, and the payment stores the cut-off day as its
-- late-fee day, so that the bills of the payment recomputed as of that day
-- give the late fee charged. A refusal writes nothing.
--
-- The surcharge detail stored is the bill's own: the lines the operator kept,
-- edited or added, in the one form the catalog and every workstation write
-- (readings_surcharge_xml, readings_billing.sql), each line dated the bill's
-- reading day (special_detail_ok). Any other text is refused.

-- The surcharge total of a detail fragment for a billed volume, or null when
-- the fragment is no well-formed sequence of elements or a line's amount is
-- no amount of at most two decimals that is not negative. Elements other than
-- watch are passed over, as the workstations' reader does; within a watch a
-- later amount overrides an earlier one.
create or replace function special_surcharge_total(p_xml text, p_volume bigint)
returns numeric
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    doc xml;
    w xml;
    amounts text[];
    amount numeric;
    total numeric := 0;
begin
    if btrim(coalesce(p_xml, ''), E' \t\r\n') = '' then
        return 0;
    end if;
    if p_xml ~* '<!DOCTYPE' then
        return null;
    end if;
    begin
        doc := xmlparse(document '<r>' || p_xml || '</r>');
    exception when others then
        return null;
    end;
    foreach w in array xpath('/r/watch', doc) loop
        amounts := xpath('/watch/money/text()', w)::text[];
        amount := arg_money(amounts[array_upper(amounts, 1)]);
        if amount is null or amount < 0 then
            return null;
        end if;
        if coalesce((xpath('/watch/@types', w))[1]::text, '') = '0' then
            total := total + amount * p_volume;
        else
            total := total + amount;
        end if;
    end loop;
    return total;
end
$$;

-- True when p_xml is a surcharge detail of the bill read on p_day as the
-- catalog writes one: nothing but blocks of the form readings_xml_form
-- checks, each dated p_day, each kind a whole number and each name (its
-- entities read) at most 20 characters, as the surcharge table and the line
-- editor hold names. The empty text is the detail of no line.
create or replace function special_detail_ok(p_xml text, p_day text)
returns boolean
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    doc xml;
begin
    if p_xml = '' then
        return true;
    end if;
    if p_day is null or not readings_xml_form(p_xml, p_day) then
        return false;
    end if;
    doc := xmlparse(document '<r>' || p_xml || '</r>');
    return not exists (
        select 1
        from unnest(xpath('/r/watch', doc)) w,
             lateral (select coalesce((xpath('/watch/@types', w))[1]::text, '') as kind,
                             replace(replace(replace(replace(
                                 coalesce((xpath('/watch/names/text()', w))[1]::text, ''),
                                 '&lt;', '<'), '&gt;', '>'), '&quot;', '"'), '&amp;', '&') as name) x
        where x.kind !~ '^[0-9]{1,9}$' or char_length(x.name) > 20);
end
$$;

create or replace function ts_money(
    p_usernum text, p_username text, p_homework text, p_time text, p_cutoff text,
    p_water text, p_surcharge text, p_late_fee text, p_due text, p_received text,
    p_start text, p_end text, p_volume text, p_price text,
    p_zisuse text, p_ztype text, p_zdate text, p_zmoney text,
    p_invoice text, p_invoice_num text, p_man text, p_mnum text,
    p_nid text, p_balance text, p_type text, p_xml text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    bad constant text := '收费参数错误,请重新结算!';
    changed constant text := '应收金额与收费单不符,请重新结算!';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_time text := arg_time(p_time);
    v_cutoff text := arg_day(p_cutoff);
    v_water numeric := arg_money(p_water);
    v_surcharge numeric := arg_money(p_surcharge);
    v_late_fee numeric := arg_money(p_late_fee);
    v_due numeric := arg_money(p_due);
    v_received numeric := arg_money(p_received);
    v_start bigint := arg_int(p_start);
    v_end bigint := arg_int(p_end);
    v_volume bigint := arg_int(p_volume);
    v_price numeric := arg_money(p_price);
    v_zisuse bigint := arg_int(p_zisuse);
    v_ztype bigint := arg_int(p_ztype);
    v_zdate bigint := arg_int(p_zdate);
    v_zmoney numeric := arg_money(p_zmoney);
    v_invoice bigint := arg_int(p_invoice);
    v_invoice_num text := btrim(coalesce(p_invoice_num, ''), blanks);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_nid bigint := arg_int(p_nid);
    v_shown numeric := arg_money(p_balance);
    v_type bigint := arg_int(p_type);
    v_xml text := coalesce(p_xml, '');
    u record;
    b record;
    w numeric;
    s numeric;
    l numeric;
    v_mid integer;
    v_left numeric;
begin
    -- The operator bound to the session is the collector.
    if session_refusal('ts_money', p_mnum) is not null then
        return query select session_refusal('ts_money', p_mnum), null::text, 0;
        return;
    end if;
    v_man := session_operator_name();
    v_mnum := session_operator();
    -- The arguments, each as the dialog sends it.
    if v_time is null or v_cutoff is null then
        return query select '收费日期或滞纳金截止日期不正确!'::text, null::text, 0;
        return;
    end if;
    if v_start is null or v_end is null or v_volume is null or v_start not between 0 and 10000000
       or v_end not between 0 and 10000000 or v_volume not between 0 and 10000000 then
        return query select '读数超出范围(0至10000000)!'::text, null::text, 0;
        return;
    end if;
    if v_zisuse is null or v_zisuse not in (0, 1) or v_ztype is null or v_ztype not between 0 and 2
       or v_zdate is null or v_zdate not between 1 and 31 or v_zmoney is null then
        return query select '滞纳金设置不正确!'::text, null::text, 0;
        return;
    end if;
    if v_zmoney < 0 then
        return query select '滞纳金设置不能为负数!'::text, null::text, 0;
        return;
    end if;
    if v_price < 0 or v_water < 0 or v_surcharge < 0 or v_late_fee < 0 or v_due < 0 or v_received < 0
       or v_shown < 0 then
        return query select negative_amount_text(), null::text, 0;
        return;
    end if;
    if v_price is null or v_water is null or v_surcharge is null or v_late_fee is null
       or v_due is null or v_received is null or v_invoice is null or v_invoice not in (0, 1)
       or (v_invoice = 0 and v_invoice_num <> '')
       or v_type is null or v_type not between 0 and 2 or v_man = '' or length(v_man) > 10
       or length(v_mnum) > 5 then
        return query select bad, null::text, 0;
        return;
    end if;
    -- The invoice as the counter takes it.
    if v_invoice = 1 and v_invoice_num = '' then
        return query select '请填写发票号码!'::text, null::text, 0;
        return;
    end if;
    if v_invoice_num !~ '^[0-9]{0,30}$' then
        return query select '发票号码只能是30位以内的数字!'::text, null::text, 0;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text(), null::text, 0;
        return;
    end if;
    s := special_surcharge_total(v_xml, v_volume);
    if s is null then
        return query select '附加费明细格式错误!'::text, null::text, 0;
        return;
    end if;

    -- The customer, then the bill.
    select c.usernum, c.username, c.homework, c.umoneys, c.lastdate::text as lastdate into u
    from wa_user c where c.usernum = v_user for update;
    if not found or v_nid is null or v_nid not between 1 and 2147483647 then
        return query select '该水费单已收费或不存在'::text, u.umoneys::text, 0;
        return;
    end if;
    select x.nid, x.dates::text as dates into b
    from wa_wnum x where x.nid = v_nid and x.usernum = u.usernum and x.ly = 1 for update;
    if not found then
        return query select '该水费单已收费或不存在'::text, u.umoneys::text, 0;
        return;
    end if;
    if not special_detail_ok(v_xml, b.dates) then
        return query select '附加费明细与水费单不符,请重新提交水费单!'::text, u.umoneys::text, 0;
        return;
    end if;

    -- What the figures come to.
    w := v_volume * v_price;
    l := coalesce(calc_late_fee(v_zisuse::integer, v_ztype::integer, v_zdate::integer, v_zmoney, w + s,
                                b.dates, v_cutoff), 0);
    if w <> v_water or s <> v_surcharge or l <> v_late_fee or v_due <> w + s + l or v_received <> v_due then
        return query select changed, u.umoneys::text, 0;
        return;
    end if;
    if v_type = 1 then
        if v_shown is null or v_shown <> u.umoneys then
            return query select '用户余额已变化,请重新查询!'::text, u.umoneys::text, 0;
            return;
        end if;
        if u.umoneys < v_due then
            return query select ('用户可用的余额[' || u.umoneys::text || '元]不足以支付应收款['
                                 || v_due::text || '元]')::text, u.umoneys::text, 0;
            return;
        end if;
    end if;

    -- The payment (from the balance: all of it, kf_money), the paid bill
    -- moved as settling moves every bill and then given the edited figures,
    -- the deduction.
    insert into wa_mx (usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money, wa_num,
                       ys_money, all_money, kf_money, fa_num, ispx, type0, znjdate)
    values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, w, s, l, v_volume,
            v_due, v_received, case when v_type = 1 then v_due else 0 end, v_invoice_num, v_invoice, v_type, v_cutoff)
    returning wa_mx.mid into v_mid;
    perform settle_move(u.usernum, b.nid, 1, v_mid, b.nid);
    update wa_kkva k
    set start_num = v_start, end_num = v_end, sz_num = v_volume, only_money = v_price, oth_money = s,
        zisuse = v_zisuse, ztype = v_ztype, zdate = v_zdate, zmoney = v_zmoney, xml = v_xml
    where k.nid = b.nid;
    v_left := u.umoneys;
    if v_type = 1 and v_due > 0 then
        v_left := u.umoneys - v_due;
        insert into na_ckbs (usernum, username, homework, man, mnum, dates, moneys, sx_money, mid)
        values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_due, v_left, v_mid);
        update wa_user c set umoneys = v_left where c.usernum = u.usernum;
    end if;

    -- The customer's last reading is the edited one when this was his latest
    -- reading and no meter was changed after it.
    if u.lastdate collate "C" <= b.dates collate "C"
       and not exists (select 1 from wa_wnum x where x.usernum = u.usernum and x.dates > b.dates)
       and not exists (select 1 from wa_kkva k where k.usernum = u.usernum and k.dates > b.dates)
       and not exists (select 1 from wa_chnum h where h.usernum = u.usernum and h.dates > b.dates) then
        update wa_user c set lastnum = v_end where c.usernum = u.usernum;
    end if;
    return query select '0'::text, v_left::text, v_mid;
end
$$;
