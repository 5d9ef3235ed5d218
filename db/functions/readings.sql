-- Reading entry and reading sheets: the customers still to read in a month,
-- the missed readings, the month test, entering a reading, correcting and
-- deleting a sheet. Billing sheets is in readings_billing.sql, meter
-- changes in readings_meter.sql.
--
-- One reading per customer and month, whatever became of it: a reading sheet
-- or unpaid bill in wa_wnum, a paid bill in wa_kkva. Every writer takes the
-- customer's row lock first and counts both tables under it; the unique index
-- on wa_wnum (usernum, left(dates, 7)) stands behind them.
--
-- Water read once is billed once: a new reading starts at the customer's
-- last reading (lastnum) and is dated after the last day a reading of his was
-- billed, and not before the customer was opened (wa_user.dates). So the
-- readings of a meter follow one another, each stretch billed by one bill.
-- A sheet returned by a refund (rets 1) keeps its readings and its day.
--
-- Readings are whole numbers 0..10,000,000. Arguments arrive as the texts the
-- workstations send, read by the parsers of 00_args.sql; a value that is not
-- what it should be is refused with a text, never raised.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.

-- ---- helpers -------------------------------------------------------------

-- The last day a reading of customer p_usernum was billed on: his last
-- reading day (wa_user.lastdate) or the later day of one of his bills
-- (unpaid, paid, or returned by a refund); '' when none.
create or replace function readings_last_day(p_usernum text)
returns text
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select greatest(
        (select case when public.arg_day(u.lastdate) is not null then u.lastdate::text end
         from public.wa_user u where u.usernum = p_usernum) collate "C",
        (select max(w.dates)::text from public.wa_wnum w
         where w.usernum = p_usernum and (w.ly = 1 or w.rets = 1)),
        (select max(k.dates)::text from public.wa_kkva k where k.usernum = p_usernum),
        '')
$$;

-- Why customer p_usernum cannot have a new reading dated p_day ("yyyy-mm-dd",
-- a day of the calendar), or null: the day is before the customer was opened,
-- or on or before the last day a reading of his was billed. p_dated: the text
-- names the day it compares with (the pages); without, the short form of the
-- workbook import's list.
create or replace function readings_day_fault(p_usernum text, p_day text, p_dated boolean)
returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_opened text;
    v_last text;
begin
    select u.dates into v_opened from public.wa_user u where u.usernum = p_usernum;
    if public.arg_day(v_opened) is not null and p_day collate "C" < v_opened then
        return case when p_dated then '抄表日期不能早于用户建档日期[' || v_opened || ']!'
                    else '抄表日期早于用户建档日期' end;
    end if;
    v_last := public.readings_last_day(p_usernum);
    if v_last <> '' and p_day collate "C" <= v_last then
        return case when p_dated then '抄表日期必须晚于上次抄表日期[' || v_last || ']!'
                    else '抄表日期不晚于上次抄表日期' end;
    end if;
    return null;
end
$$;

-- Why a new reading of customer p_usernum dated p_day (which starts at his
-- last reading, the new meter's after a change) cannot be dated so, or null:
-- a meter change is dated after it, so that billing would take it for a
-- reading of the old meter and leave the new meter's start where it is.
create or replace function readings_change_fault(p_usernum text, p_day text, p_dated boolean)
returns text
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select case
        when d is null or d <= p_day collate "C" then null
        when p_dated then '抄表日期不能早于换表日期[' || d || ']!'
        else '抄表日期早于换表日期'
    end
    from (select max(h.dates)::text as d from public.wa_chnum h where h.usernum = p_usernum) x
$$;

-- Why a new reading of customer p_usernum dated p_day must wait for his
-- pending ordinary sheet (one still to be billed), or null when there is
-- none: an earlier sheet is billed first; before a later one nothing can be
-- entered (it starts where the new reading would).
create or replace function readings_pending_fault(p_usernum text, p_day text, p_dated boolean)
returns text
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select case
        when d is null then null
        when d > p_day collate "C" then
            case when p_dated then '该用户[' || d || ']的抄表单还未提交收费,不能录入更早日期的抄表!'
                 else '该用户更晚日期的抄表单还未提交收费' end
        else '该用户还有未提交收费的抄表单,请先提交!'
    end
    from (select max(w.dates)::text as d from public.wa_wnum w
          where w.usernum = p_usernum and w.ly = 0 and w.rets = 0) x
$$;

-- Why a reading cannot be dated p_day ("yyyy-mm-dd", a day of the calendar)
-- when the catalog's today is p_today, or null: a reading is never dated
-- after today. p_dated: the text names today (the pages); without, the
-- short form of the workbook import's list. (A plain expression: inlined
-- where it is used.)
create or replace function readings_future_fault(p_day text, p_today text, p_dated boolean)
returns text
language sql immutable parallel safe
as $$
    select case
        when p_day collate "C" <= p_today then null
        when p_dated then '抄表日期不能晚于今天[' || p_today || ']!'
        else '抄表日期晚于今天'
    end
$$;

-- True when p_wnum (a meter reader's number as a sheet stores it) is at most
-- 5 characters without control characters. (A plain expression: inlined
-- where it is used.)
create or replace function readings_reader_ok(p_wnum text)
returns boolean
language sql immutable parallel safe
as $$
    select length(coalesce(p_wnum, '')) <= 5 and coalesce(p_wnum, '') !~ E'[\\x01-\\x1f\\x7f-\\x9f]'
$$;

-- Readings of customer p_usernum in month p_month ("yyyy-mm"): sheets and
-- unpaid bills (but sheet p_except) and paid bills.
create or replace function readings_month_count(p_usernum text, p_month text, p_except integer)
returns bigint
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select (select count(*) from public.wa_wnum w
            where w.usernum = p_usernum and left(w.dates, 7) = p_month and w.nid is distinct from p_except)
         + (select count(*) from public.wa_kkva k
            where k.usernum = p_usernum and left(k.dates, 7) = p_month)
$$;

-- ---- lists ---------------------------------------------------------------

-- The customers still to read in month p_month ("yyyy-mm"): active, opened
-- in or before the month, without a reading in it, and whose last billed
-- reading is before the month (a reading billed later covers the month's
-- water already). p_text narrows the list
-- by p_mode: 0 the customer number contains it, 1 the name, 2 the meter
-- reader's name or number. An empty text narrows nothing.
create or replace function get_notwatch(p_month text, p_mode integer, p_text text)
returns table (usernum text, username text, watchnum text, dates text, lastdate text, lastnum integer,
               wname text, tel text, homework text, workerid text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, u.watchnum::text, u.dates::text, u.lastdate::text, u.lastnum,
           coalesce(r.wname, '')::text, u.tel::text, u.homework::text, coalesce(u.workerid, '')::text
    from public.wa_user u
    left join public.bx_worker r on r.wnum = u.workerid
    cross join (select btrim(coalesce(p_text, ''), E' \t\r\n') as t) f
    where p_month ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'
      and u.isuse = 1
      and left(u.dates, 7) collate "C" <= p_month
      and left(u.lastdate, 7) collate "C" < p_month
      and not exists (select 1 from public.wa_wnum w where w.usernum = u.usernum and left(w.dates, 7) = p_month)
      and not exists (select 1 from public.wa_kkva k where k.usernum = u.usernum and left(k.dates, 7) = p_month)
      and case p_mode
              when 0 then strpos(u.usernum, f.t) > 0
              when 1 then strpos(u.username, f.t) > 0
              when 2 then strpos(coalesce(r.wname, ''), f.t) > 0 or strpos(coalesce(u.workerid, ''), f.t) > 0
              else false
          end
    order by u.usernum
$$;

-- The readings missed in month p_month that can still be made up: customers
-- opened before the month, without a reading in it, but with a reading after
-- it that is not billed yet (a pending ordinary sheet). A month before the
-- customer's last billed reading is not offered: that reading covered the
-- month's water, and a reading entered for the month would bill it again.
create or replace function get_notwatch2(p_month text)
returns table (usernum text, username text, watchnum text, dates text, lastdate text, lastnum integer,
               wname text, tel text, homework text, workerid text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, u.watchnum::text, u.dates::text, u.lastdate::text, u.lastnum,
           coalesce(r.wname, '')::text, u.tel::text, u.homework::text, coalesce(u.workerid, '')::text
    from public.wa_user u
    left join public.bx_worker r on r.wnum = u.workerid
    where p_month ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'
      and left(u.dates, 7) collate "C" < p_month
      and left(u.lastdate, 7) collate "C" < p_month
      and not exists (select 1 from public.wa_wnum w where w.usernum = u.usernum and left(w.dates, 7) = p_month)
      and not exists (select 1 from public.wa_kkva k where k.usernum = u.usernum and left(k.dates, 7) >= p_month)
      and not exists (select 1 from public.wa_wnum w
                      where w.usernum = u.usernum and (w.ly = 1 or w.rets = 1) and left(w.dates, 7) > p_month)
      and exists (select 1 from public.wa_wnum w
                  where w.usernum = u.usernum and w.ly = 0 and w.rets = 0 and left(w.dates, 7) > p_month)
    order by u.usernum
$$;

-- rt above 0 when the customer already has a reading of month p_month.
-- Changes nothing.
create or replace function add_watch(p_usernum text, p_month text)
returns table (rt integer)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select public.readings_month_count(btrim(coalesce(p_usernum, ''), E' \t\r\n'),
                                       btrim(coalesce(p_month, ''), E' \t\r\n'), null)::integer
$$;

-- ---- entering a reading --------------------------------------------------

-- Stores a reading sheet: customer p_usernum read p_end on day p_date by
-- reader p_wnum, from his last reading p_start. Refused when the day is
-- after the catalog's today, when the reader's number is longer than 5
-- characters or holds control characters, when the month already has a
-- reading, when the day is before the customer was opened, not after the
-- last day a reading of his was billed or before a meter change of his, when
-- the customer's last reading is no longer p_start (a meter change or
-- another reading since the list was made), or while an ordinary sheet of
-- the customer waits for billing (both would bill the water from the same
-- start). Answers the new sheet's nid.
create or replace function save_watch(p_usernum text, p_start text, p_end text, p_date text, p_wnum text)
returns table (errs text, nid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_wnum text := btrim(coalesce(p_wnum, ''), E' \t\r\n');
    v_start bigint := arg_int(p_start);
    v_end bigint := arg_int(p_end);
    v_day text := arg_day(p_date);
    v_last integer;
    v_nid integer;
    v_fault text;
begin
    if session_refusal('save_watch') is not null then
        return query select session_refusal('save_watch'), 0;
        return;
    end if;
    if v_user = '' then
        return query select '请选择用户并将资料提至抄表单!'::text, 0;
        return;
    end if;
    if v_start is null or v_end is null or v_start not between 0 and 10000000
       or v_end not between 0 and 10000000 then
        return query select '读数超出范围(0至10000000)!'::text, 0;
        return;
    end if;
    if v_end < v_start then
        return query select '本月起方不能大于止方!'::text, 0;
        return;
    end if;
    if v_day is null then
        return query select '抄表日期不正确!'::text, 0;
        return;
    end if;
    v_fault := readings_future_fault(v_day, left(clock_now_text(), 10), true);
    if v_fault is not null then
        return query select v_fault, 0;
        return;
    end if;
    if not readings_reader_ok(v_wnum) then
        return query select '抄表员编号不正确!'::text, 0;
        return;
    end if;

    select u.lastnum into v_last from wa_user u where u.usernum = v_user for update;
    if not found then
        return query select '用户不存在,请刷新数据!'::text, 0;
        return;
    end if;
    if readings_month_count(v_user, left(v_day, 7), null) > 0 then
        return query select '重复录入,此用户本月的水表单已抄录!'::text, 0;
        return;
    end if;
    v_fault := coalesce(readings_day_fault(v_user, v_day, true), readings_change_fault(v_user, v_day, true));
    if v_fault is not null then
        return query select v_fault, 0;
        return;
    end if;
    if v_last <> v_start then
        return query select '用户上次止方已变化,请刷新数据!'::text, 0;
        return;
    end if;
    v_fault := readings_pending_fault(v_user, v_day, true);
    if v_fault is not null then
        return query select v_fault, 0;
        return;
    end if;

    insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum)
    values (v_user, v_start, v_end, v_day, 0, 0, v_wnum)
    returning wa_wnum.nid into v_nid;
    return query select '0'::text, v_nid;
end
$$;

-- ---- correcting and deleting a sheet -------------------------------------

-- Sets the reading day and end reading of sheet p_nid of customer p_usernum,
-- while it is still a sheet. A day after the catalog's today is refused.
-- Moving it into another month is refused when the customer has a reading
-- there already (the sheet itself not counted).
-- An ordinary sheet's day keeps to the order of the customer's readings (see
-- save_watch) and to its side of a meter change. A sheet returned by a
-- refund was billed once already and the customer's last reading has moved
-- past it: its day and readings stay.
create or replace function up_watch(p_nid text, p_usernum text, p_date text, p_end text)
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    gone constant text := '抄表单保存失败,数据可能已[删除]或[提交收费]';
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_nid bigint := arg_int(p_nid);
    v_end bigint := arg_int(p_end);
    v_day text := arg_day(p_date);
    s record;
    v_fault text;
begin
    if session_refusal('up_watch') is not null then
        return query select session_refusal('up_watch');
        return;
    end if;
    if v_end is null or v_end not between 0 and 10000000 then
        return query select '读数超出范围(0至10000000)!'::text;
        return;
    end if;
    if v_day is null then
        return query select '抄表日期不正确!'::text;
        return;
    end if;
    v_fault := readings_future_fault(v_day, left(clock_now_text(), 10), true);
    if v_fault is not null then
        return query select v_fault;
        return;
    end if;
    if v_nid is null or v_nid not between 1 and 2147483647 then
        return query select gone;
        return;
    end if;

    perform 1 from wa_user u where u.usernum = v_user for update;
    if not found then
        return query select gone;
        return;
    end if;
    select w.start_num, w.end_num, w.dates, w.ly, w.rets, w.usernum into s
    from wa_wnum w where w.nid = v_nid for update;
    if not found or s.ly <> 0 or s.usernum <> v_user then
        return query select gone;
        return;
    end if;
    if s.rets <> 0 and (v_end <> s.end_num or v_day <> s.dates) then
        return query select '退费单的抄表日期和止方不能修改!'::text;
        return;
    end if;
    if v_end < s.start_num then
        return query select '止方不能小于起方!'::text;
        return;
    end if;
    if left(v_day, 7) <> left(s.dates, 7) and readings_month_count(v_user, left(v_day, 7), v_nid::integer) > 0 then
        return query select '你修改了[抄表日期],但那个月的抄表单已存在,无法保存!'::text;
        return;
    end if;
    if s.rets = 0 then
        v_fault := readings_day_fault(v_user, v_day, true);
        if v_fault is not null then
            return query select v_fault;
            return;
        end if;
        -- A reading of the old meter stays before the change, a reading of
        -- the new one after it (billing tells them apart by the day).
        if exists (select 1 from wa_chnum h
                   where h.usernum = v_user
                     and h.dates > least(v_day, s.dates::text) collate "C"
                     and h.dates <= greatest(v_day, s.dates::text) collate "C") then
            return query select '你修改了[抄表日期],但新旧日期之间用户更换过水表,无法保存!'::text;
            return;
        end if;
    end if;

    update wa_wnum set dates = v_day, end_num = v_end where nid = v_nid;
    return query select '0'::text;
end
$$;

-- Deletes sheet p_nid while it is still a sheet; rt is the number of sheets
-- deleted (0: it was deleted or billed already).
create or replace function del_watch(p_nid text)
returns table (rt integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_nid bigint := arg_int(p_nid);
    v_user text;
    n integer;
begin
    -- The answer has no text: a refusal is raised (SQLSTATE 42501).
    if session_refusal('del_watch') is not null then
        raise exception '%', session_refusal('del_watch') using errcode = 'insufficient_privilege';
    end if;
    if v_nid is null or v_nid not between 1 and 2147483647 then
        return query select 0;
        return;
    end if;
    select w.usernum into v_user from wa_wnum w where w.nid = v_nid;
    if not found then
        return query select 0;
        return;
    end if;
    perform 1 from wa_user u where u.usernum = v_user for update;
    delete from wa_wnum where nid = v_nid and ly = 0 and usernum = v_user;
    get diagnostics n = row_count;
    return query select n;
end
$$;
