-- The ledger's invariants as one query: one row per breach, none when the
-- ledger is whole. Installed into the test template only (scripts/test);
-- every money test ends by asserting that it answers no row.
--
--   I1 every bill lives in exactly one place: a wa_wnum row or a wa_kkva row,
--      under one nid;
--   I2 every paid bill belongs to an existing payment of its customer and
--      every payment has bills; a payment's volume, water fee and surcharge
--      are the sums over its bills; due = water + surcharge + late fee;
--   I3 per customer, balance umoneys = deposits - deductions - balance
--      refunds (wa_exit type 99);
--   I4 no balance below 0, now or after any deduction;
--   I5 per customer, the meter changes' volumes = the volume still owed
--      (changenum) + the volumes carried by its bills, paid or not; each
--      bill carries exactly the changes that name it, and a carried change
--      names a bill of its customer.
create or replace function ledger_violations()
returns table (invariant text, customer text, detail text)
language sql stable as $$
with bills as (
    select nid, usernum, chg_num, chg_hid, 'wa_wnum' as place from wa_wnum
    union all
    select nid, usernum, chg_num, chg_hid, 'wa_kkva' from wa_kkva
),
paid as (
    select post_num, sum(sz_num)::bigint as volume, sum(sz_num * only_money) as water,
           sum(oth_money) as surcharge
    from wa_kkva group by post_num
),
deposits as (select usernum, sum(bmoney) as amount from na_cbna group by usernum),
deductions as (select usernum, sum(moneys) as amount from na_ckbs group by usernum),
refunds as (select usernum, sum(bmoney) as amount from wa_exit where type0 = 99 group by usernum),
changes as (select usernum, sum(num)::bigint as volume from wa_chnum group by usernum),
carried as (select usernum, sum(chg_num)::bigint as volume from bills group by usernum),
carried_by_bill as (select bill_nid, sum(num)::bigint as volume from wa_chnum where bill_nid is not null group by bill_nid),
breaches as (
    select 'I1' as invariant, w.usernum::text as customer,
           format('bill %s is unpaid (wa_wnum, customer %s) and paid (wa_kkva, customer %s, payment %s)',
                  w.nid, w.usernum, k.usernum, k.post_num) as detail
    from wa_wnum w join wa_kkva k on k.nid = w.nid

    union all
    select 'I2', k.usernum, format('paid bill %s names payment %s, which does not exist', k.nid, k.post_num)
    from wa_kkva k where not exists (select 1 from wa_mx m where m.mid = k.post_num)

    union all
    select 'I2', k.usernum, format('paid bill %s is in payment %s of customer %s', k.nid, m.mid, m.usernum)
    from wa_kkva k join wa_mx m on m.mid = k.post_num where k.usernum <> m.usernum

    union all
    select 'I2', m.usernum, format('payment %s has no bills', m.mid)
    from wa_mx m where not exists (select 1 from wa_kkva k where k.post_num = m.mid)

    union all
    select 'I2', m.usernum,
           format('payment %s: volume %s, water fee %s, surcharge %s; its bills: %s, %s, %s',
                  m.mid, m.wa_num, m.wa_money, m.oth_money, p.volume, p.water, p.surcharge)
    from wa_mx m join paid p on p.post_num = m.mid
    where m.wa_num <> p.volume or m.wa_money <> p.water or m.oth_money <> p.surcharge

    union all
    select 'I2', m.usernum,
           format('payment %s: due %s is not water fee %s + surcharge %s + late fee %s',
                  m.mid, m.ys_money, m.wa_money, m.oth_money, m.znj_money)
    from wa_mx m where m.ys_money <> m.wa_money + m.oth_money + m.znj_money

    union all
    select 'I3', u.usernum,
           format('balance %s; deposits %s - deductions %s - balance refunds %s = %s', u.umoneys,
                  coalesce(d.amount, 0), coalesce(k.amount, 0), coalesce(r.amount, 0),
                  coalesce(d.amount, 0) - coalesce(k.amount, 0) - coalesce(r.amount, 0))
    from wa_user u
    left join deposits d on d.usernum = u.usernum
    left join deductions k on k.usernum = u.usernum
    left join refunds r on r.usernum = u.usernum
    where u.umoneys <> coalesce(d.amount, 0) - coalesce(k.amount, 0) - coalesce(r.amount, 0)

    union all
    select 'I4', u.usernum, format('balance %s is below 0', u.umoneys)
    from wa_user u where u.umoneys < 0

    union all
    select 'I4', k.usernum, format('deduction %s left the balance at %s', k.kid, k.sx_money)
    from na_ckbs k where k.sx_money < 0

    union all
    select 'I5', u.usernum,
           format('meter changes %s; owed %s + carried by bills %s = %s', coalesce(c.volume, 0),
                  u.changenum, coalesce(b.volume, 0), u.changenum + coalesce(b.volume, 0))
    from wa_user u
    left join changes c on c.usernum = u.usernum
    left join carried b on b.usernum = u.usernum
    where coalesce(c.volume, 0) <> u.changenum + coalesce(b.volume, 0)

    union all
    select 'I5', b.usernum,
           format('bill %s (%s) carries %s of meter changes, the changes naming it %s',
                  b.nid, b.place, b.chg_num, coalesce(c.volume, 0))
    from bills b left join carried_by_bill c on c.bill_nid = b.nid
    where b.chg_num <> coalesce(c.volume, 0)

    union all
    select 'I5', h.usernum, format('meter change %s is carried by bill %s, which is no bill of the customer',
                                   h.hid, h.bill_nid)
    from wa_chnum h
    where h.bill_nid is not null
      and not exists (select 1 from bills b where b.nid = h.bill_nid and b.usernum = h.usernum)
)
select invariant, customer, detail from breaches order by invariant, customer, detail
$$;
