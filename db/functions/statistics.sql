-- The statistics page's reports: customers per group, reading coverage, the
-- collections and the cash of a period, the yearly ledgers. They only read:
-- no row lock, no write; the programs' role runs them on its own read
-- privileges (security invoker).
--
-- Arguments arrive as the texts the workstation binds. A period is a day
-- "yyyy-mm-dd", a month "yyyy-mm" or a year "yyyy" (four digits); anything
-- else is a fault of the caller and raises (the workstation checks first).
--
-- A period is read as a range on the text day or time column, which the
-- ledger keeps in collation "C": the rows of period p are those whose text
-- begins with p, that is from p (inclusive) to p || '~' (exclusive; '~'
-- sorts after every digit, '-', ' ' and ':'), e.g. the day 2012-03-16 is
--     mdatetime >= '2012-03-16' and mdatetime < '2012-03-16~'
-- and the year 2012 is dates >= '2012' and dates < '2012~'. The ranges are
-- served by the indexes of db/schema/11_statistics.sql and the ledger's own.
--
-- Words used below:
--  - a collector is a record's operator number and name (mnum, man);
--  - payment kinds (wa_mx.type0): 0 "现金缴费" at the counter, 1 "预存扣款"
--    from the prepaid balance, 2 "银行代扣" by the bank;
--  - a counter payment's window cash is all_money - kf_money: the part of it
--    taken from the balance (kf_money) was cash when it was deposited;
--  - a bill's volume is wa_wnum.use_xt (unpaid, ly 1) or wa_kkva.sz_num
--    (paid), its water fee volume * only_money, its month the month of its
--    reading day;
--  - sums of amounts are numeric without a precision of their own, written
--    with two decimals (round(..., 2), exact: every amount has two): a
--    period's sum may pass what one amount's numeric(14,2) holds.

-- ---- arguments --------------------------------------------------------------

-- p_value when it is a period of p_len characters (4 a year, 7 a month,
-- 10 a day of the calendar); raises naming the function p_fn otherwise.
create or replace function tj_period(p_value text, p_len integer, p_fn text)
returns text
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    ok boolean := false;
begin
    if p_len = 4 then
        ok := p_value ~ '^[0-9]{4}$' and p_value <> '0000';
    elsif p_len = 7 then
        ok := p_value ~ '^[0-9]{4}-(0[1-9]|1[0-2])$' and left(p_value, 4) <> '0000';
    elsif p_len = 10 and p_value ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$'
          and left(p_value, 4) <> '0000' then
        ok := substr(p_value, 9, 2)::integer
              <= extract(day from make_date(left(p_value, 4)::integer, substr(p_value, 6, 2)::integer, 1)
                                  + interval '1 month - 1 day')::integer;
    end if;
    if not ok then
        raise exception '%: % is not a %', p_fn, coalesce(quote_literal(p_value), 'null'),
            case p_len when 4 then 'year "yyyy"' when 7 then 'month "yyyy-mm"' else 'day "yyyy-mm-dd"' end
            using errcode = '22023';
    end if;
    return p_value;
end
$$;

-- ---- customers --------------------------------------------------------------

-- Customers per member of a grouping, with the opening days (wa_user.dates)
-- from p_from to p_to (both "yyyy-mm-dd", both included):
--   p_grouping 0 meter readers (id wnum, by number: 1, 2, ..., 10, 11; equal
--   numbers such as 7 and 007 by their text), 1 streets (id sid, by
--   sid), 2 price classes (id tid, by tid), 3 state isuse (0 "禁用",
--   1 "启用"), 4 way of paying usbank (0 "窗口收费", 1 "银行代扣").
-- One row per member, in key order, members without customers included;
-- customers without a reader, street or class make one more row "未指定"
-- (id empty) at the end when there are any. dcn: the member's customers
-- opened from p_from to p_to; vcn: its customers opened by p_to; acn: all
-- customers opened by p_to. A customer without an opening day counts in
-- none of them.
create or replace function tj_user(p_from text, p_to text, p_grouping integer)
returns table (id text, name text, dcn integer, vcn integer, acn integer)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    d0 text := tj_period(p_from, 10, 'tj_user');
    d1 text := tj_period(p_to, 10, 'tj_user');
begin
    if p_grouping is null or p_grouping not between 0 and 4 then
        raise exception 'tj_user: grouping % is not 0 to 4', coalesce(p_grouping::text, 'null')
            using errcode = '22023';
    end if;
    return query
    with customers as (
        select case p_grouping
                   when 0 then u.workerid::text
                   when 1 then u.streetid::text
                   when 2 then u.type0::text
                   when 3 then u.isuse::text
                   else u.usbank::text
               end as k,
               u.dates collate "C" as opened
        from public.wa_user u
    ),
    counts as (
        select c.k,
               count(*) filter (where c.opened >= d0 and c.opened <= d1)::integer as dcn,
               count(*) filter (where c.opened <> '' and c.opened <= d1)::integer as vcn
        from customers c
        group by c.k
    ),
    total as (
        select coalesce(sum(c.vcn), 0)::integer as acn from counts c
    ),
    members as (
        select w.wnum::text as id, w.wname::text as name,
               row_number() over (order by case when w.wnum ~ '^[0-9]+$' then w.wnum::numeric end nulls last,
                                           w.wnum collate "C") as ord
        from public.bx_worker w where p_grouping = 0
        union all
        select s.sid::text, s.sname::text, row_number() over (order by s.sid)
        from public.bx_street s where p_grouping = 1
        union all
        select t.tid::text, t.tname::text, row_number() over (order by t.tid)
        from public.bx_type t where p_grouping = 2
        union all
        select v.id, v.name, v.ord
        from (values ('0', '禁用', 1::bigint), ('1', '启用', 2::bigint)) v (id, name, ord)
        where p_grouping = 3
        union all
        select v.id, v.name, v.ord
        from (values ('0', '窗口收费', 1::bigint), ('1', '银行代扣', 2::bigint)) v (id, name, ord)
        where p_grouping = 4
    )
    select r.id, r.name, r.dcn, r.vcn, r.acn
    from (
        select m.id, m.name, coalesce(c.dcn, 0) as dcn, coalesce(c.vcn, 0) as vcn, t.acn, m.ord
        from members m
        left join counts c on c.k = m.id
        cross join total t
        union all
        select ''::text, '未指定'::text, c.dcn, c.vcn, t.acn, null::bigint
        from counts c cross join total t
        where c.k is null
    ) r
    order by r.ord nulls last;
end
$$;

-- ---- readings ---------------------------------------------------------------

-- Reading coverage of month p_month ("yyyy-mm"), one row per meter reader
-- (by wid): dtx the month, tid the reader's number, wname the name; bxcn the
-- reader's customers; axcn those active (isuse 1) and opened before the
-- month; cxcn those of axcn with a reading dated in the month (a sheet or an
-- unpaid bill in wa_wnum, or a paid bill in wa_kkva).
create or replace function tj_cb(p_month text)
returns table (dtx text, tid text, wname text, bxcn integer, axcn integer, cxcn integer)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    mon text := tj_period(p_month, 7, 'tj_cb');
begin
    return query
    with readings as (
        select w.usernum from public.wa_wnum w where w.dates >= mon and w.dates < mon || '~'
        union
        select k.usernum from public.wa_kkva k where k.dates >= mon and k.dates < mon || '~'
    ),
    per_reader as (
        select u.workerid,
               count(*)::integer as bxcn,
               count(*) filter (where due)::integer as axcn,
               count(*) filter (where due and r.usernum is not null)::integer as cxcn
        from (select u.*, (u.isuse = 1 and u.dates <> '' and u.dates collate "C" < mon) as due
              from public.wa_user u where u.workerid is not null) u
        left join readings r on r.usernum = u.usernum
        group by u.workerid
    )
    select mon, w.wnum::text, w.wname::text, coalesce(p.bxcn, 0), coalesce(p.axcn, 0), coalesce(p.cxcn, 0)
    from public.bx_worker w
    left join per_reader p on p.workerid = w.wnum
    order by w.wid;
end
$$;

-- The same for one reader (number p_reader) over the twelve months of year
-- p_year ("yyyy"): twelve rows, dtx "yyyy-mm"; none when there is no such
-- reader. bxcn is the reader's customers now, in every row.
create or replace function tj_cb2(p_year text, p_reader text)
returns table (dtx text, tid text, wname text, bxcn integer, axcn integer, cxcn integer)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    yr text := tj_period(p_year, 4, 'tj_cb2');
begin
    return query
    with reader as (
        select w.wnum, w.wname from public.bx_worker w where w.wnum = p_reader
    ),
    customers as (
        select u.usernum, u.isuse, u.dates collate "C" as opened
        from public.wa_user u join reader r on u.workerid = r.wnum
    ),
    readings as (
        select left(w.dates, 7) as mon, w.usernum
        from public.wa_wnum w join customers c on c.usernum = w.usernum
        where w.dates >= yr and w.dates < yr || '~'
        union
        select left(k.dates, 7), k.usernum
        from public.wa_kkva k join customers c on c.usernum = k.usernum
        where k.dates >= yr and k.dates < yr || '~'
    ),
    months as (
        select yr || '-' || lpad(g::text, 2, '0') as mon from generate_series(1, 12) g
    )
    select m.mon, r.wnum::text, r.wname::text,
           (select count(*) from customers)::integer,
           count(c.usernum)::integer,
           count(x.usernum)::integer
    from months m
    cross join reader r
    left join customers c on c.isuse = 1 and c.opened <> '' and c.opened < m.mon
    left join readings x on x.mon = m.mon and x.usernum = c.usernum
    group by m.mon, r.wnum, r.wname
    order by m.mon;
end
$$;

-- ---- collections ------------------------------------------------------------

-- The payments of the day, month or year of p_date ("yyyy-mm-dd"; p_len 10,
-- 7 or 4 of its characters count) per collector and kind (by mnum, man,
-- type0): tp the kind's text; wmn, omn, znj, allmn the sums of water fee,
-- surcharge, late fee and amount received; vol the billed volume.
create or replace function tj_money(p_date text, p_len integer)
returns table (mnum text, man text, type0 integer, tp text, wmn numeric, omn numeric, znj numeric,
               allmn numeric, vol bigint)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    p text;
begin
    perform tj_period(p_date, 10, 'tj_money');
    if p_len is null or p_len not in (4, 7, 10) then
        raise exception 'tj_money: length % is not 10, 7 or 4', coalesce(p_len::text, 'null')
            using errcode = '22023';
    end if;
    p := left(p_date, p_len);
    return query
    select m.mnum::text, m.man::text, m.type0::integer,
           case m.type0 when 0 then '现金缴费' when 1 then '预存扣款' else '银行代扣' end,
           sum(m.wa_money), sum(m.oth_money), sum(m.znj_money), sum(m.all_money), sum(m.wa_num)::bigint
    from public.wa_mx m
    where m.mdatetime >= p and m.mdatetime < p || '~'
    group by m.mnum, m.man, m.type0
    order by m.mnum collate "C", m.man collate "C", m.type0;
end
$$;

-- The cash of the period p ("yyyy", "yyyy-mm" or "yyyy-mm-dd") per part of
-- it of p_len characters (tt: 10 days, 7 months, 4 years) and collector,
-- where the collector took or paid out something: wnums, wmoneys the counter
-- payments (kind 0) and their window cash; innums, inmoneys the deposits;
-- outnums, outmoneys the refunds of whole balances (wa_exit type0 99).
create or replace function tj_cash(p text, p_len integer)
returns table (tt text, mnum text, mname text, wnums integer, wmoneys numeric, innums integer,
               inmoneys numeric, outnums integer, outmoneys numeric)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select e.tt, e.mnum, e.man,
           sum(e.w)::integer, round(sum(e.wm), 2), sum(e.i)::integer, round(sum(e.im), 2),
           sum(e.o)::integer, round(sum(e.om), 2)
    from (
        select left(m.mdatetime, p_len) as tt, m.mnum::text, m.man::text,
               1 as w, m.all_money - m.kf_money as wm, 0 as i, 0::numeric as im, 0 as o, 0::numeric as om
        from public.wa_mx m
        where m.type0 = 0 and m.mdatetime >= p and m.mdatetime < p || '~'
        union all
        select left(d.dates, p_len), d.mnum::text, d.man::text, 0, 0, 1, d.bmoney, 0, 0
        from public.na_cbna d
        where d.dates >= p and d.dates < p || '~'
        union all
        select left(x.dates, p_len), x.mnum::text, x.man::text, 0, 0, 0, 0, 1, x.bmoney
        from public.wa_exit x
        where x.type0 = 99 and x.dates >= p and x.dates < p || '~'
    ) e
    group by e.tt, e.mnum, e.man
    order by e.tt, e.mnum collate "C", e.man collate "C"
$$;

-- The cash report by day of a month ("yyyy-mm"), by month of a year and
-- for a year ("yyyy").
create or replace function tj_daymoney(p_month text)
returns table (tt text, mnum text, mname text, wnums integer, wmoneys numeric, innums integer,
               inmoneys numeric, outnums integer, outmoneys numeric)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$ select * from tj_cash(tj_period(p_month, 7, 'tj_daymoney'), 10) $$;

create or replace function tj_monmoney(p_year text)
returns table (tt text, mnum text, mname text, wnums integer, wmoneys numeric, innums integer,
               inmoneys numeric, outnums integer, outmoneys numeric)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$ select * from tj_cash(tj_period(p_year, 4, 'tj_monmoney'), 7) $$;

create or replace function tj_yearmoney(p_year text)
returns table (tt text, mnum text, mname text, wnums integer, wmoneys numeric, innums integer,
               inmoneys numeric, outnums integer, outmoneys numeric)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$ select * from tj_cash(tj_period(p_year, 4, 'tj_yearmoney'), 4) $$;

-- ---- yearly ledgers ---------------------------------------------------------

-- Each month of a ledger is summed by ranges of its own (the bills read in
-- it, the payments made in it): twelve index range scans that add up what
-- they pass, with no grouping of a year's rows by a computed month.

-- Twelve rows, dts "yyyy-mm" of year p_year ("yyyy"). By the bills' month:
-- um3 the volume billed (unpaid and paid bills), um1 its paid part, um2 the
-- unpaid part (um3 - um1). By the payments' month: m1 the window cash of the
-- counter payments, m2 what the prepaid balances paid (deductions, and the
-- balance parts of counter payments), m3 the bank deductions, m4 the sum.
create or replace function tj_yearall(p_year text)
returns table (dts text, um3 bigint, um1 bigint, um2 bigint, m1 numeric, m2 numeric, m3 numeric,
               m4 numeric)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    yr text := tj_period(p_year, 4, 'tj_yearall');
begin
    return query
    select t.mon, p.v + u.v, p.v, u.v, round(x.a0 - x.k0, 2), round(x.k0 + x.a1, 2),
           round(x.a2, 2), round(x.a0 + x.a1 + x.a2, 2)
    from (select yr || '-' || lpad(g::text, 2, '0') as mon from generate_series(1, 12) g) t
    cross join lateral (
        select coalesce(sum(k.sz_num), 0)::bigint as v
        from public.wa_kkva k
        where k.dates >= t.mon and k.dates < t.mon || '~'
    ) p
    cross join lateral (
        select coalesce(sum(w.use_xt), 0)::bigint as v
        from public.wa_wnum w
        where w.dates >= t.mon and w.dates < t.mon || '~' and w.ly = 1
    ) u
    cross join lateral (
        select coalesce(sum(m.all_money) filter (where m.type0 = 0), 0) as a0,
               coalesce(sum(m.kf_money) filter (where m.type0 = 0), 0) as k0,
               coalesce(sum(m.all_money) filter (where m.type0 = 1), 0) as a1,
               coalesce(sum(m.all_money) filter (where m.type0 = 2), 0) as a2
        from public.wa_mx m
        where m.mdatetime >= t.mon and m.mdatetime < t.mon || '~'
    ) x
    order by t.mon;
end
$$;

-- Twelve rows as tj_yearall, all by the bills' month: um3, um1, um2 as
-- there; m1 the water fee billed, m2 its paid part, m3 the unpaid part.
create or replace function tj_yearall2(p_year text)
returns table (dts text, um3 bigint, um1 bigint, um2 bigint, m1 numeric, m2 numeric, m3 numeric)
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    yr text := tj_period(p_year, 4, 'tj_yearall2');
begin
    return query
    select t.mon, p.v + u.v, p.v, u.v, round(p.fee + u.fee, 2), round(p.fee, 2), round(u.fee, 2)
    from (select yr || '-' || lpad(g::text, 2, '0') as mon from generate_series(1, 12) g) t
    cross join lateral (
        select coalesce(sum(k.sz_num), 0)::bigint as v, coalesce(sum(k.sz_num * k.only_money), 0) as fee
        from public.wa_kkva k
        where k.dates >= t.mon and k.dates < t.mon || '~'
    ) p
    cross join lateral (
        select coalesce(sum(w.use_xt), 0)::bigint as v, coalesce(sum(w.use_xt * w.only_money), 0) as fee
        from public.wa_wnum w
        where w.dates >= t.mon and w.dates < t.mon || '~' and w.ly = 1
    ) u
    order by t.mon;
end
$$;
