-- The fee-bills lists: one row per unpaid bill (wa_wnum, ly 1), the bills of
-- a customer one after another, in customer number, reading day and bill id
-- order. The workstation merges a customer's rows and adds the late fee as
-- of its own day; nothing here is stored.
--
--   get_lywnum     every unpaid bill (the bill list and the arrears list)
--   get_bankuser   the bills of customers paid by bank deduction (usbank 1)
--   get_inmoneyls  the bills of customers who pay from a prepaid balance
--                  (usbank 0) and have one (umoneys > 0); bk is the balance
--
-- Columns: usernum, username, dx (reading day), wname (the reader of the
-- reading), mn (billed volume), mx (water fee: volume x unit price, to the
-- fen), oth (surcharge), the bill's late-fee rule (zisuse, ztype, zdate,
-- zmoney), bk (telephone, or the balance), homework, end_num, idd (the
-- bill's nid), bank and banknum.
--
-- PostgreSQL folds unquoted names to lower case, so get_lywnum answers the
-- calls of both spellings the workstations use (get_lyWnum, get_lywnum).

-- p_kind: 0 every customer, 1 bank deduction, 2 prepaid with a balance.
create or replace function feebills_rows(p_kind integer)
returns table (usernum text, username text, dx text, wname text, mn integer, mx numeric, oth numeric,
               zisuse smallint, ztype smallint, zdate integer, zmoney numeric, bk text, homework text,
               end_num integer, idd integer, bank text, banknum text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, w.dates::text,
           coalesce((select k.wname from public.bx_worker k where k.wnum = w.wnum), '')::text,
           w.use_xt, round(w.use_xt * w.only_money, 2), w.oth_money,
           w.zisuse, w.ztype, w.zdate, w.zmoney,
           case when p_kind = 2 then u.umoneys::text else u.tel::text end,
           u.homework::text, w.end_num, w.nid, u.bank::text, u.banknum::text
    from public.wa_wnum w
    join public.wa_user u on u.usernum = w.usernum
    where w.ly = 1
      and case p_kind
              when 0 then true
              when 1 then u.usbank = 1
              when 2 then u.usbank = 0 and u.umoneys > 0
              else false
          end
    order by w.usernum, w.dates, w.nid
$$;

create or replace function get_lywnum()
returns table (usernum text, username text, dx text, wname text, mn integer, mx numeric, oth numeric,
               zisuse smallint, ztype smallint, zdate integer, zmoney numeric, bk text, homework text,
               end_num integer, idd integer, bank text, banknum text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select * from public.feebills_rows(0)
$$;

create or replace function get_bankuser()
returns table (usernum text, username text, dx text, wname text, mn integer, mx numeric, oth numeric,
               zisuse smallint, ztype smallint, zdate integer, zmoney numeric, bk text, homework text,
               end_num integer, idd integer, bank text, banknum text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select * from public.feebills_rows(1)
$$;

create or replace function get_inmoneyls()
returns table (usernum text, username text, dx text, wname text, mn integer, mx numeric, oth numeric,
               zisuse smallint, ztype smallint, zdate integer, zmoney numeric, bk text, homework text,
               end_num integer, idd integer, bank text, banknum text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select * from public.feebills_rows(2)
$$;
