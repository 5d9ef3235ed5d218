-- Settling bills: what every function that pays a customer's unpaid bills
-- (counter cash, balance deduction, bank deduction, special cases) does with
-- the bills, in one place. Internal: the programs' role may not call these
-- (db/grants.sql revokes them); the paying functions, security definer and
-- owned by the owner, do.
--
-- A bill's figures, as the workstations compute them from the bill row:
--   V = use_xt, W = only_money * V, S = oth_money (all exact),
--   L = calc_late_fee(rule copy of the bill, W + S, dates, as-of day),
--       0 when no fee can be charged (null);
--   the totals are plain sums and due = W + S + L, exact to the fen.
--
-- The bill set: a workstation names the bills it listed by the largest nid
-- among them and their number. The set is the customer's unpaid bills
-- (wa_wnum, ly 1) with nid <= that id; a bill billed after the list was made
-- has a larger nid and stays unpaid, while one that should have been listed
-- but was not (an older sheet billed meanwhile, a bill returned by an undo)
-- changes the count and so refuses the charge.
--
--   settle_bills(usernum, as_of, max_nid)
--       -> table (nid, dates, volume, water, surcharge, late_fee, due)
--       The bills of the set, one row per bill in ascending nid, with V, W,
--       S, L and W + S + L as of as_of ("yyyy-mm-dd"). Reads only.
--
--   settle_totals(usernum, as_of, max_nid)
--       -> one row (bills, max_nid, volume, water, surcharge, late_fee, due)
--       The sums over settle_bills: bills 0, max_nid 0 and every sum 0 when
--       the set is empty. Reads only.
--
--   settle_check(usernum, as_of, max_nid, count, volume, water, surcharge,
--                late_fee, due) -> text
--       Locks the customer row (for update; a no-op when the caller already
--       holds it, which it should: lock the customer first, as every ledger
--       writer does), then the set's bills in ascending nid, and compares.
--       Null when the set holds count > 0 bills, its largest nid is max_nid
--       and volume, water, surcharge, late_fee and due all equal the sums, to
--       the fen; a set with a bill below zero (settle_negative) is refused
--       with negative_bill_text(day of the earliest such bill), which sends
--       the operator to 特殊情况收费 for it; otherwise the refusal text
--       "用户收费单已变化,请重新查询!". A
--       null argument, an as-of that is no day or an unknown customer refuse
--       the same way. Writes nothing. A caller that passed the check may
--       record the payment from the figures it was sent: they are the
--       catalog's own.
--
--   settle_move(usernum, max_nid, count, mid, min_nid default 1) -> integer
--       Moves the customer's unpaid bills with min_nid <= nid <= max_nid
--       from wa_wnum to wa_kkva under the same nid, as paid by payment mid
--       (post_num): every bill column (dates, readings, V as sz_num, price,
--       surcharge and its detail XML, the rule copy, the reader's number
--       wnum, the meter-change carry chg_num/chg_hid) and the reader's name
--       (bx_worker.wname of wnum, empty when there is none). Returns the
--       number moved. Raises (so the caller's whole transaction is undone)
--       when that number is not count, or when mid is no payment of the
--       customer. Call it after settle_check under the same lock, after the
--       payment row is written (wa_kkva refers to it). min_nid = max_nid
--       moves one chosen bill (count 1); the default moves the whole set.
--
--   settle_negative(usernum, max_nid) -> boolean
--       True when a bill of the set carries a unit price, surcharge or
--       late-fee value below zero (rows an older catalog let in); with none,
--       no water fee, surcharge or late fee of the set is below zero either.
--       Reads only. settle_check
--       refuses such a set with negative_bill_text(); the bank file's export
--       asks it directly.
--
--   negative_amount_text(), negative_bill_text(), negative_bill_text(day)
--       The refusals of a sent amount below zero and of such a bill set
--       (where to collect it; with day, which bill). No
--       bill, payment, deduction or refund is written with an amount below
--       zero: the paying, billing and refunding functions check every amount
--       they are sent and every bill they settle before they write.
--
-- The payment itself (wa_mx with znjdate = as_of and the sums above, a
-- deduction and the balance) is the caller's: see counter.sql.
--
-- No operator check of their own: every caller has passed session_refusal
-- (session_operator() held against session_has_right(n) over the rights map)
-- before it settles, and the programs' role cannot call these directly.

-- None of these carries a search_path of its own (every name in them is
-- qualified or built in): settle_bills and settle_totals so that the planner
-- writes them into the statement that uses them (a function with its own
-- setting is planned anew at every call, on the counter's path twice per
-- charge); settle_check and settle_move because a setting of a function's
-- own is undone and redone around every call and the search path worked
-- out again on either side. Only the owner's functions, whose search_path
-- is pinned, call them.
create or replace function settle_bills(p_usernum text, p_as_of text, p_max_nid bigint)
returns table (nid integer, dates text, volume integer, water numeric, surcharge numeric, late_fee numeric,
               due numeric)
language sql stable
as $$
    select b.nid, b.dates, b.volume, b.water, b.surcharge, b.late_fee, b.water + b.surcharge + b.late_fee
    from (
        select w.nid, w.dates::text as dates, w.use_xt as volume, w.use_xt * w.only_money as water,
               w.oth_money as surcharge,
               coalesce(public.calc_late_fee(w.zisuse, w.ztype, w.zdate, w.zmoney,
                                             w.use_xt * w.only_money + w.oth_money, w.dates, p_as_of),
                        0.00) as late_fee
        from public.wa_wnum w
        where w.usernum = p_usernum and w.ly = 1 and w.nid <= p_max_nid
    ) b
    order by b.nid
$$;

create or replace function settle_totals(p_usernum text, p_as_of text, p_max_nid bigint)
returns table (bills integer, max_nid integer, volume bigint, water numeric, surcharge numeric, late_fee numeric,
               due numeric)
language sql stable
as $$
    select count(*)::integer, coalesce(max(b.nid), 0), coalesce(sum(b.volume), 0)::bigint,
           coalesce(sum(b.water), 0.00), coalesce(sum(b.surcharge), 0.00), coalesce(sum(b.late_fee), 0.00),
           coalesce(sum(b.due), 0.00)
    from public.settle_bills(p_usernum, p_as_of, p_max_nid) b
$$;

create or replace function negative_amount_text() returns text
language sql immutable parallel safe
as $$ select '金额不能为负数!'::text $$;

-- A bill below zero comes from an older catalog; it is collected on its own
-- in 特殊情况收费 (ts_money, special.sql), which takes the figures the
-- operator settles there, and the customer's other bills after it as usual.
-- With p_day: the reading day of the bill to collect there.
create or replace function negative_bill_text() returns text
language sql immutable parallel safe
as $$ select '收费单的水价、附加费或滞纳金为负数,不能收费!请在[特殊情况收费]中按更正后的金额收取该收费单,再收其余的收费单.'::text $$;

create or replace function negative_bill_text(p_day text) returns text
language sql immutable parallel safe
as $$
    select '收费单的水价、附加费或滞纳金为负数,不能收费!请在[特殊情况收费]中按更正后的金额收取抄表日期为['
           || p_day || ']的收费单,再收其余的收费单.'
$$;

-- PL/pgSQL, so that its statement is planned once per session: an SQL
-- function whose body holds a subquery is not inlined, and was planned again
-- at every charge.
create or replace function settle_negative(p_usernum text, p_max_nid bigint)
returns boolean
language plpgsql stable
as $$
begin
    return exists (select 1 from public.wa_wnum w
                   where w.usernum = p_usernum and w.ly = 1 and w.nid <= p_max_nid
                     and (w.only_money < 0 or w.oth_money < 0 or w.zmoney < 0));
end
$$;

create or replace function settle_check(p_usernum text, p_as_of text, p_max_nid bigint, p_count bigint,
                                        p_volume bigint, p_water numeric, p_surcharge numeric, p_late_fee numeric,
                                        p_due numeric)
returns text
language plpgsql volatile
as $$
declare
    refusal constant text := '用户收费单已变化,请重新查询!';
    v_day text := public.arg_day(p_as_of);
    t record;
begin
    perform 1 from public.wa_user u where u.usernum = p_usernum for update;
    if not found or v_day is null or p_max_nid is null or p_count is null then
        return refusal;
    end if;
    perform 1 from public.wa_wnum w
    where w.usernum = p_usernum and w.ly = 1 and w.nid <= p_max_nid
    order by w.nid
    for update;
    if public.settle_negative(p_usernum, p_max_nid) then
        return public.negative_bill_text((select min(w.dates)::text from public.wa_wnum w
                                          where w.usernum = p_usernum and w.ly = 1 and w.nid <= p_max_nid
                                            and (w.only_money < 0 or w.oth_money < 0 or w.zmoney < 0)));
    end if;
    select * into t from public.settle_totals(p_usernum, v_day, p_max_nid);
    if t.bills = 0
       or t.bills is distinct from p_count
       or t.max_nid is distinct from p_max_nid
       or t.volume is distinct from p_volume
       or t.water is distinct from p_water
       or t.surcharge is distinct from p_surcharge
       or t.late_fee is distinct from p_late_fee
       or t.due is distinct from p_due then
        return refusal;
    end if;
    return null;
end
$$;

create or replace function settle_move(p_usernum text, p_max_nid bigint, p_count bigint, p_mid integer,
                                       p_min_nid bigint default 1)
returns integer
language plpgsql volatile
as $$
declare
    v_moved integer;
begin
    if not exists (select 1 from public.wa_mx m where m.mid = p_mid and m.usernum = p_usernum) then
        raise exception 'settle_move: % is no payment of customer %', p_mid, p_usernum;
    end if;
    with gone as (
        delete from public.wa_wnum w
        where w.usernum = p_usernum and w.ly = 1 and w.nid between p_min_nid and p_max_nid
        returning w.*
    ), paid as (
        insert into public.wa_kkva (nid, post_num, usernum, dates, start_num, end_num, sz_num, only_money,
                                    oth_money, zisuse, ztype, zdate, zmoney, xml, wname, wnum, chg_num, chg_hid)
        select g.nid, p_mid, g.usernum, g.dates, g.start_num, g.end_num, g.use_xt, g.only_money, g.oth_money,
               g.zisuse, g.ztype, g.zdate, g.zmoney, g.xml, coalesce(r.wname, ''), g.wnum, g.chg_num, g.chg_hid
        from gone g
        left join public.bx_worker r on r.wnum = g.wnum
        order by g.nid
        returning 1
    )
    select count(*) into v_moved from paid;
    if v_moved is distinct from p_count then
        raise exception 'settle_move: % bills of customer % up to id % moved, % expected',
            v_moved, p_usernum, p_max_nid, p_count;
    end if;
    return v_moved;
end
$$;

-- Not for the programs' role, not even between this file and db/grants.sql.
revoke all on function settle_bills(text, text, bigint) from public;
revoke all on function settle_totals(text, text, bigint) from public;
revoke all on function settle_check(text, text, bigint, bigint, bigint, numeric, numeric, numeric, numeric) from public;
revoke all on function settle_move(text, bigint, bigint, integer, bigint) from public;
