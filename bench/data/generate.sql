-- Fills an installed catalog that has no customers yet with :customers
-- customers and :months months of history, set-based, in one transaction.
-- Run through bench/data/generate, which sets the two variables.
--
-- Every value follows from the customer's number i and the month m (no
-- randomness), so two runs with the same figures give the same catalog.
-- Month :months is the month the history ends in (:end_month, "yyyy-mm",
-- 2025-06 unless set): readings are taken in months 0 .. :months - 1 and
-- paid in the month after.
--
-- Customers by i % 20:
--   0..7   cash at the counter, one payment per bill, some with an invoice;
--   8..13  prepaid: a deposit every six months, bills deducted from the
--          balance; for i % 40 = 9 the balance is paid out at the end;
--   14..16 bank deduction, late fee as of the settlement day;
--   17..18 cash with a small deposit that the first payment uses;
--   19     cash, two months' bills in one payment.
-- The last month's reading is a pending sheet for i % 4 = 0 and an unpaid
-- bill for i % 4 = 1; the month before is unpaid too for i % 10 = 1, and for
-- i % 50 = 3 its payment was undone (the bill is a sheet again, drawn blue,
-- and a refund row records the payment). For i % 25 = 4 the meter was
-- replaced after month i % (:months - 1) (after month :months - 2 when the
-- last reading is a pending sheet); the next bill carries the old meter's
-- final volume, or it is still owed while that reading is a sheet.
-- The ledger check (tests/support/ledger.sql) holds on the result.
--
-- Everything is computed in temporary tables first, then each ledger table
-- is written with one insert.

set local synchronous_commit = off;
set local work_mem = '256MB';

select clock_timestamp() as t0 \gset

-- A deterministic spread: r(i, m, salt) in 0 .. 2147483646.
create function pg_temp.r(i bigint, m bigint, salt bigint)
returns bigint language sql immutable as
$$ select ((i * 7919 + m * 104729 + salt * 1299709) % 1000003 * 48271 + salt) % 2147483647 $$;
-- "yyyy-mm-dd" of day d of month m (month :months is :end_month).
\if :{?end_month}
\else
\set end_month 2025-06
\endif
select left(:'end_month', 4)::integer * 12 + substr(:'end_month', 6, 2)::integer - 1 as end_index \gset
select format($f$
create function pg_temp.day_text(months integer, m integer, d integer)
returns text language sql immutable as $$
    select lpad(((%1$s - (months - m)) / 12)::text, 4, '0') || '-'
        || lpad(((%1$s - (months - m)) %% 12 + 1)::text, 2, '0') || '-'
        || lpad(d::text, 2, '0')
$$ $f$, :end_index) \gexec
-- The surcharge detail of a bill read on day: the generator's two surcharges.
create function pg_temp.detail(day text)
returns text language sql immutable as $$
    select '<watch types="0">' || E'\r\n' || '<date>' || day || '</date>' || E'\r\n'
        || '<names>污水处理费</names>' || E'\r\n' || '<money>0.5</money>' || E'\r\n' || '</watch>' || E'\r\n'
        || '<watch types="1">' || E'\r\n' || '<date>' || day || '</date>' || E'\r\n'
        || '<names>水表维护费</names>' || E'\r\n' || '<money>2</money>' || E'\r\n' || '</watch>' || E'\r\n'
$$;

-- ---- reference rows ---------------------------------------------------------

create temp table g_class on commit drop as
with ins as (
    insert into bx_type (tname, tmoney, tmin, texts) values
        ('居民生活用水', 2.50, 0, ''), ('商业经营用水', 3.80, 5, ''),
        ('工业生产用水', 3.20, 3, ''), ('行政事业用水', 2.95, 0, '')
    returning tid, tmoney, tmin)
select (row_number() over (order by tid) - 1)::integer as k, tid, tmoney, tmin from ins;

create temp table g_street on commit drop as
with ins as (
    insert into bx_street (sname) select '建设路' || g || '街' from generate_series(1, 50) g returning sid, sname)
select (row_number() over (order by sid) - 1)::integer as k, sid, sname from ins;

create temp table g_reader on commit drop as
with base as (select coalesce(max(wnum::integer), 0) as b from bx_worker),
ins as (
    insert into bx_worker (wnum, wname)
    select (b + g)::text, '抄表员' || g from base, generate_series(1, 20) g
    returning wnum, wname)
select (row_number() over (order by wnum::integer) - 1)::integer as k, wnum, wname from ins;

insert into bx_other (oname, omoney, otype, otext, isuse) values
    ('污水处理费', 0.50, 0, '', 1), ('水表维护费', 2.00, 1, '', 1);
insert into bx_znj (zisuse, ztype, zmoney, zdate)
select 1, 0, 0.50, 10 where not exists (select 1 from bx_znj);

create temp table g_collector on commit drop as
select (g - 1)::integer as k, 'G0' || g as mnum, '收费员' || g as mname from generate_series(1, 3) g;
insert into bx_manager (mnum, mname, mzw, mpass)
select mnum, mname, '收费员', '' from g_collector
where not exists (select 1 from bx_manager m where upper(m.mnum) = upper(g_collector.mnum));

-- ---- customers, readings, bills -------------------------------------------------

create temp table g_cust on commit drop as
select i,
       'G' || lpad(i::text, 7, '0') as usernum,
       '用户' || i as username,
       s.sname || (1 + i % 200) || '号' as homework,
       case when i % 20 < 8 then 'cash' when i % 20 < 14 then 'prepay' when i % 20 < 17 then 'bank'
            when i % 20 < 19 then 'mixed' else 'pair' end as kind,
       c.tid, c.tmoney, c.tmin, s.sid, w.wnum, w.wname,
       (pg_temp.r(i, 0, 9) % 1000)::integer as stnum,
       -- the month after whose reading the meter was replaced, or null
       case when i % 25 <> 4 or :months < 2 then null
            when i % 4 = 0 then :months - 2 else i % (:months - 1) end::integer as chg_month,
       (2 + i % 9)::integer as chg_volume
from generate_series(1, :customers) i
join g_class c on c.k = i % 4
join g_street s on s.k = i % 50
join g_reader w on w.k = i % 20;

-- One row per customer and month: the reading, its state, its bill.
create temp table g_bill on commit drop as
with months as (
    select c.*, m::integer as m,
           (pg_temp.r(c.i, m, 1) % 26)::integer as used,
           (15 + pg_temp.r(c.i, m, 2) % 14)::integer as read_day,
           (c.chg_month is not null and m > c.chg_month) as new_meter
    from g_cust c cross join generate_series(0, :months - 1) m
),
readings as (
    select *,
           case when new_meter then 0 else stnum end
             + sum(used) over (partition by i, new_meter order by m) - used as start_num,
           case
               when m = :months - 1 and i % 4 = 0 then 'sheet'
               when m = :months - 1 and i % 4 = 1 then 'unpaid'
               when m = :months - 2 and i % 10 = 1 then 'unpaid'
               when m = :months - 2 and i % 50 = 3 then 'returned'
               else 'paid'
           end as state
    from months
),
carried as (
    select *,
           -- a sheet bills nothing yet and carries no meter change; an undone
           -- payment's bill is a sheet again and its change owed again
           case when state not in ('sheet', 'returned') and chg_month is not null and m = chg_month + 1
                then chg_volume else 0 end as chg_num
    from readings
)
select i, usernum, kind, tmoney, wnum, wname, m, state, chg_month, start_num,
       start_num + used as end_num,
       pg_temp.day_text(:months, m, read_day) as dates,
       (row_number() over (order by m, i))::integer as nid,
       case when state = 'sheet' then 0 else greatest(used, tmin) + chg_num end as use_xt,
       case when state = 'sheet' then 0 else 0.50 * (greatest(used, tmin) + chg_num) + 2.00 end::numeric(14,2)
         as oth_money,
       chg_num,
       -- the rule copy billing took: a fixed fee per day from the 20th in
       -- the first half of the history, a rate from the 10th afterwards
       1::smallint as zisuse,
       (case when m < :months / 2 then 1 else 0 end)::smallint as ztype,
       case when m < :months / 2 then 20 else 10 end as zdate,
       (case when m < :months / 2 then 0.20 else 0.50 end)::numeric(14,2) as zmoney,
       case when kind = 'pair' then m / 2 else m end as grp
from carried;

create temp table g_change on commit drop as
select (row_number() over (order by c.chg_month, c.i))::integer as hid, c.*,
       pg_temp.day_text(:months, c.chg_month + 1, 2 + c.i % 10) as dates,
       b.nid as bill_nid
from g_cust c
left join g_bill b on b.i = c.i and b.m = c.chg_month + 1 and b.chg_num > 0
where c.chg_month is not null;

-- ---- payments ---------------------------------------------------------------

-- Paid bills (and those whose payment was undone) with the late fee charged:
-- one payment per (customer, group), in the month after its last reading,
-- the late fee of each bill as of znjdate.
create temp table g_fee on commit drop as
with grp as (
    select i, grp, max(m) + 1 as pm from g_bill where state in ('paid', 'returned') group by i, grp
),
timed as (
    select b.*, g.pm,
           (case when b.kind = 'bank' then 5 + pg_temp.r(b.i, g.pm, 3) % 24
                 else 1 + pg_temp.r(b.i, g.pm, 3) % 28 end)::integer as pday
    from g_bill b join grp g on g.i = b.i and g.grp = b.grp
    where b.state in ('paid', 'returned')
)
select t.*,
       t.use_xt * t.tmoney as water,
       pg_temp.day_text(:months, t.pm, t.pday) || ' '
         || lpad((8 + pg_temp.r(t.i, t.pm, 4) % 10)::text, 2, '0') || ':'
         || lpad((pg_temp.r(t.i, t.pm, 5) % 60)::text, 2, '0') || ':'
         || lpad((pg_temp.r(t.i, t.pm, 6) % 60)::text, 2, '0') as mdatetime,
       -- a bank settles some days before the deduction is recorded
       pg_temp.day_text(:months, t.pm, t.pday - case when t.kind = 'bank' then (t.i % 3)::integer else 0 end)
         as znjdate,
       coalesce(calc_late_fee(t.zisuse, t.ztype, t.zdate, t.zmoney, t.use_xt * t.tmoney + t.oth_money,
                              t.dates,
                              pg_temp.day_text(:months, t.pm, t.pday
                                               - case when t.kind = 'bank' then (t.i % 3)::integer else 0 end)),
                0)::numeric(14,2) as late_fee
from timed t;

create temp table g_pay on commit drop as
with sums as (
    select i, grp, min(usernum) as usernum, min(kind) as kind, min(mdatetime) as mdatetime,
           min(znjdate) as znjdate, bool_or(state = 'returned') as undone,
           sum(use_xt)::integer as wa_num, sum(water) as wa_money, sum(oth_money) as oth_money,
           sum(late_fee) as znj_money
    from g_fee group by i, grp
)
select *,
       (row_number() over (order by mdatetime, i))::integer as mid,
       wa_money + oth_money + znj_money as ys_money,
       -- the first payment of a mixed customer takes up to the 20.00 deposited
       case when kind = 'mixed' and grp = min(grp) over (partition by i)
            then least(20.00, wa_money + oth_money + znj_money) else 0 end::numeric(14,2) as kf_money
from sums;

-- ---- deposits, deductions, balances ----------------------------------------------

-- Prepaid customers deposit 1200.00 on the 1st of months 0, 6, 12, ...
-- (more than the bills until the next deposit); mixed customers 20.00 once.
create temp table g_deposit on commit drop as
select c.i, c.usernum, c.username, c.homework,
       (case when c.kind = 'prepay' then 1200.00 else 20.00 end)::numeric(14,2) as bmoney,
       pg_temp.day_text(:months, m, 1) || ' 07:30:00' as dates
from g_cust c
join generate_series(0, :months) m on (c.kind = 'prepay' and m % 6 = 0) or (c.kind = 'mixed' and m = 0);

-- The balance after every deposit and deduction in time order; a deduction
-- whose payment was undone later counts until then, and its row is gone.
create temp table g_deduction on commit drop as
with events as (
    select i, dates as t, 0 as ord, bmoney as delta, null::integer as mid, false as undone from g_deposit
    union all
    select i, mdatetime, 1, -(case when kind = 'prepay' then ys_money else kf_money end), mid, undone
    from g_pay where kind = 'prepay' or (kind = 'mixed' and kf_money > 0)
),
running as (
    select *, sum(delta) over (partition by i order by t, ord, mid) as balance from events
)
select i, mid, t as dates, -delta as moneys, balance as sx_money, undone from running where ord = 1;

create temp table g_balance on commit drop as
select c.i, coalesce(d.amount, 0) - coalesce(k.amount, 0) as amount
from g_cust c
left join (select i, sum(bmoney) as amount from g_deposit group by i) d on d.i = c.i
left join (select i, sum(moneys) as amount from g_deduction where not undone group by i) k on k.i = c.i
where c.kind in ('prepay', 'mixed');

select rpad('computed', 34) || lpad(round(extract(epoch from clock_timestamp() - :'t0'::timestamptz)::numeric, 1)::text, 7) || ' s' as stage \gset
\echo :stage

-- ---- the catalog's rows ---------------------------------------------------------

-- Customers with their running figures: the balance (paid out for
-- i % 40 = 9), the volume still owed, the new meter, and the last submitted
-- reading (0, the new meter's start, when the meter was replaced after it).
insert into wa_user (usernum, username, mynum, homenum, tel, homework, watchnum, stnum, lastnum,
                     type0, streetid, workerid, type1, dates, lastdate, bank, banknum, carnum,
                     umoneys, isuse, usbank, texts, changenum)
select c.usernum, c.username, '', 1 + c.i % 6, '138' || lpad((c.i % 100000000)::text, 8, '0'), c.homework,
       case when c.chg_month is null then 'M' else 'N' end || lpad(c.i::text, 9, '0'),
       c.stnum,
       case when l.m is null then c.stnum
            when c.chg_month is not null and l.m <= c.chg_month then 0 else l.end_num end,
       c.tid, c.sid, c.wnum, 0, pg_temp.day_text(:months, 0, 1), coalesce(l.dates, ''),
       case when c.kind = 'bank' then '农村信用社' else '' end,
       case when c.kind = 'bank' then '6228' || lpad(c.i::text, 12, '0') else '' end,
       '',
       case when c.i % 40 = 9 then 0 else coalesce(b.amount, 0) end,
       1, case when c.kind = 'bank' then 1 else 0 end, '',
       coalesce(h.owed, 0)
from g_cust c
left join (select distinct on (i) i, m, dates, end_num from g_bill where state <> 'sheet' order by i, m desc) l
       on l.i = c.i
left join g_balance b on b.i = c.i
left join (select i, sum(chg_volume) as owed from g_change where bill_nid is null group by i) h on h.i = c.i
order by c.i;

insert into wa_chnum (hid, dates, usernum, username, new_watchnum, old_watchnum, num, isover, chname, mnum, bill_nid)
select hid, dates, usernum, username, 'N' || lpad(i::text, 9, '0'), 'M' || lpad(i::text, 9, '0'), chg_volume,
       case when bill_nid is null then 0 else 1 end, wname, 'G01', bill_nid
from g_change order by hid;

insert into wa_mx (mid, usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money,
                   wa_num, ys_money, all_money, kf_money, fa_num, ispx, type0, znjdate)
select p.mid, p.usernum, c.username, c.homework, k.mname, k.mnum, p.mdatetime, p.wa_money, p.oth_money,
       p.znj_money, p.wa_num, p.ys_money, p.ys_money - p.kf_money, p.kf_money,
       case when p.kind = 'cash' and p.i % 7 = 0 then lpad(p.mid::text, 8, '0') else '' end,
       case when p.kind = 'cash' and p.i % 7 = 0 then 1 else 0 end,
       case p.kind when 'prepay' then 1 when 'bank' then 2 else 0 end,
       p.znjdate
from g_pay p
join g_cust c on c.i = p.i
join g_collector k on k.k = p.i % 3
where not p.undone
order by p.mid;

insert into wa_kkva (nid, post_num, usernum, dates, start_num, end_num, sz_num, only_money, oth_money,
                     zisuse, ztype, zdate, zmoney, xml, wname, wnum, chg_num, chg_hid)
select f.nid, p.mid, f.usernum, f.dates, f.start_num, f.end_num, f.use_xt, f.tmoney, f.oth_money,
       f.zisuse, f.ztype, f.zdate, f.zmoney, pg_temp.detail(f.dates), f.wname, f.wnum, f.chg_num,
       coalesce(h.hid, 0)
from g_fee f
join g_pay p on p.i = f.i and p.grp = f.grp
left join g_change h on h.bill_nid = f.nid
where not p.undone
order by p.mid, f.nid;

-- Unpaid bills, pending sheets and the bills of undone payments, which are
-- sheets again (rets 1) and are billed anew when submitted.
insert into wa_wnum (nid, usernum, start_num, end_num, dates, ly, rets, wnum, use_xt, only_money, oth_money,
                     zisuse, ztype, zdate, zmoney, xml, chg_num, chg_hid)
select b.nid, b.usernum, b.start_num, b.end_num, b.dates,
       case when b.state = 'unpaid' then 1 else 0 end,
       case when b.state = 'returned' then 1 else 0 end,
       b.wnum,
       case when b.state = 'unpaid' then b.use_xt else 0 end,
       case when b.state = 'unpaid' then b.tmoney else 0 end,
       case when b.state = 'unpaid' then b.oth_money else 0 end,
       case when b.state = 'unpaid' then b.zisuse else 0 end,
       case when b.state = 'unpaid' then b.ztype else 1 end,
       case when b.state = 'unpaid' then b.zdate else 1 end,
       case when b.state = 'unpaid' then b.zmoney else 0 end,
       case when b.state = 'unpaid' then pg_temp.detail(b.dates) else '' end,
       b.chg_num, coalesce(h.hid, 0)
from g_bill b
left join g_change h on h.bill_nid = b.nid
where b.state in ('sheet', 'unpaid', 'returned')
order by b.nid;

insert into na_cbna (usernum, username, homework, man, mnum, dates, bmoney, fa_num)
select d.usernum, d.username, d.homework, k.mname, k.mnum, d.dates, d.bmoney, ''
from g_deposit d join g_collector k on k.k = d.i % 3
order by d.dates, d.i;

insert into na_ckbs (usernum, username, homework, man, mnum, dates, moneys, sx_money, mid)
select c.usernum, c.username, c.homework, k.mname, k.mnum, d.dates, d.moneys, d.sx_money, d.mid
from g_deduction d join g_cust c on c.i = d.i join g_collector k on k.k = d.i % 3
where not d.undone
order by d.dates, d.i;

-- Undone payments, recorded on the 28th of the last month late in the day,
-- then the balances paid out.
insert into wa_exit (type0, usernum, username, homework, dates, man, mnum, bmoney, texts, mid, mdatetime)
select case p.kind when 'prepay' then 1 when 'bank' then 2 else 0 end,
       p.usernum, c.username, c.homework, pg_temp.day_text(:months, :months, 28) || ' 23:00:00',
       k.mname, k.mnum, p.ys_money - p.kf_money, '抄表错误,撤销收费', p.mid, p.mdatetime
from g_pay p join g_cust c on c.i = p.i join g_collector k on k.k = p.i % 3
where p.undone
order by p.mid;

insert into wa_exit (type0, usernum, username, homework, dates, man, mnum, bmoney, texts, mid, mdatetime)
select 99, c.usernum, c.username, c.homework, pg_temp.day_text(:months, :months, 28) || ' 23:30:00',
       k.mname, k.mnum, b.amount, '用户销户,退还预存余额', null, ''
from g_balance b join g_cust c on c.i = b.i join g_collector k on k.k = b.i % 3
where b.i % 40 = 9 and b.amount > 0
order by b.i;

-- New rows continue after the generated ids; a bill id is unique over unpaid
-- and paid bills, a payment id also over the undone payments.
select setval(pg_get_serial_sequence('wa_wnum', 'nid'),
              greatest((select max(nid) from wa_wnum), (select max(nid) from wa_kkva), 1)) \gset
select setval(pg_get_serial_sequence('wa_mx', 'mid'),
              greatest((select max(mid) from wa_mx), (select max(mid) from wa_exit), 1)) \gset
select setval(pg_get_serial_sequence('wa_chnum', 'hid'), greatest((select max(hid) from wa_chnum), 1)) \gset

select rpad('written', 34) || lpad(round(extract(epoch from clock_timestamp() - :'t0'::timestamptz)::numeric, 1)::text, 7) || ' s' as stage \gset
\echo :stage

analyze wa_user, wa_wnum, wa_kkva, wa_mx, na_cbna, na_ckbs, wa_exit, wa_chnum;

select rpad('analyzed', 34) || lpad(round(extract(epoch from clock_timestamp() - :'t0'::timestamptz)::numeric, 1)::text, 7) || ' s' as stage \gset
\echo :stage
