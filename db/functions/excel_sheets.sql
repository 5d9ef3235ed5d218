-- Imported reading sheets: the check of the rows a workstation staged in
-- tmp_wnum (get_testexcel) and storing the good ones as reading sheets
-- (save_tmpToWnum).
--
-- A staged row may be stored when the sheet's day is not after the catalog's
-- today, its reader number is at most 5 characters without control
-- characters, its customer exists, has no reading in the
-- sheet's month (readings_month_count: sheets, unpaid and paid bills), the
-- sheet's day is not before the customer was opened and after the last day
-- a reading of his was billed (readings_day_fault) and not before a meter
-- change of his (readings_change_fault), no ordinary sheet of his
-- is still waiting for billing (both would bill the water from the same
-- start) and his last reading equals the row's start (a reading billed or a
-- meter changed since the sheet was written); within one sheet a customer is
-- stored once. The same rules as reading entry (save_watch), so a reading
-- comes in the same way by either road.
--
-- Every statement is limited to the rows of one workstation's key.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.

-- Why a staged row cannot be stored, or '' when it can. earlier: a row
-- staged before it under the same key names the same customer; p_today: the
-- catalog's today.
set client_min_messages = warning;
drop function if exists excel_sheet_fault(text, integer, integer, text, text, text, boolean);
create or replace function excel_sheet_fault(p_usernum text, p_start integer, p_end integer, p_day text,
                                             p_wnum text, p_month text, p_earlier boolean, p_today text)
returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_last integer;
begin
    if public.arg_day(p_day) is null or left(p_day, 7) <> coalesce(p_month, '') then
        return '抄表日期不正确!';
    end if;
    if public.readings_future_fault(p_day, p_today, false) is not null then
        return public.readings_future_fault(p_day, p_today, false);
    end if;
    if not public.readings_reader_ok(p_wnum) then
        return '抄表员编号不正确!';
    end if;
    if p_start is null or p_end is null or p_start not between 0 and 10000000
       or p_end not between 0 and 10000000 then
        return '起方或止方不是0到10000000之间的整数';
    end if;
    if p_end < p_start then
        return '起方大于止方';
    end if;
    select u.lastnum into v_last from public.wa_user u where u.usernum = p_usernum;
    if not found then
        return '户号不存在';
    end if;
    if public.readings_month_count(p_usernum, p_month, null) > 0 then
        return '本月已有抄表记录';
    end if;
    if p_earlier then
        return '表中重复';
    end if;
    return coalesce(public.readings_day_fault(p_usernum, p_day, false),
                    public.readings_change_fault(p_usernum, p_day, false),
                    public.readings_pending_fault(p_usernum, p_day, false),
                    case when v_last <> p_start then '起方与用户当前止方不符' end,
                    '');
end
$$;

-- The check value of a fault: 1 none, 2 unknown customer, 0 a reading of
-- the month or a customer twice in the sheet, 3 anything else.
create or replace function excel_sheet_cks(p_fault text)
returns integer
language sql immutable parallel safe as $$
    select case p_fault
        when '' then 1
        when '户号不存在' then 2
        when '本月已有抄表记录' then 0
        when '表中重复' then 0
        else 3
    end
$$;

-- Checks the rows staged under key p_mac for month p_month ("yyyy-mm"):
-- sets each row's cks and reason and answers them in sheet order.
create or replace function get_testexcel(p_mac text, p_month text)
returns table (usernum text, username text, watchnum text, lastdate text, start_num integer, end_num integer,
               cks integer, reason text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mac text := coalesce(p_mac, '');
    v_month text := btrim(coalesce(p_month, ''), E' \t\r\n');
    v_today text := left(clock_now_text(), 10);
begin
    -- Refused: the rows as staged, each marked with the refusal, nothing set.
    if session_refusal('get_testexcel') is not null then
        return query
        select t.usernum, t.username, t.watchnum, t.lastdate, t.start_num, t.end_num, 3,
               session_refusal('get_testexcel')
        from tmp_wnum t where t.mac = v_mac order by t.tid;
        return;
    end if;
    update tmp_wnum t
    set cks = public.excel_sheet_cks(v.fault), reason = v.fault
    from (select s.tid,
                 public.excel_sheet_fault(
                     s.usernum, s.start_num, s.end_num, s.dates, s.wnum, v_month,
                     exists (select 1 from tmp_wnum e
                             where e.mac = v_mac and e.usernum = s.usernum and e.tid < s.tid),
                     v_today) as fault
          from tmp_wnum s
          where s.mac = v_mac) v
    where t.mac = v_mac and t.tid = v.tid;

    return query
        select t.usernum, t.username, t.watchnum, t.lastdate, t.start_num, t.end_num, t.cks, t.reason
        from tmp_wnum t
        where t.mac = v_mac
        order by t.tid;
end
$$;

-- Stores the rows staged under key p_mac that the check passed (cks 1) as
-- reading sheets (ly 0, rets 0, the sheet's day and reader), after checking
-- each again under its customer's row lock, and clears the key's rows. All
-- of them or none: one transaction. rt: sheets stored; refused: rows the
-- check passed but storing refused, listed in details one a line as
-- "customer:reason". p_mnum and p_time (the operator and server time of
-- the click) are accepted and not stored: a reading sheet has no column for
-- them.
create or replace function save_tmptownum(p_mac text, p_mnum text, p_time text)
returns table (errs text, rt integer, refused integer, details text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mac text := coalesce(p_mac, '');
    s record;
    v_fault text;
    v_today text := left(clock_now_text(), 10);
    n integer := 0;
    k integer := 0;
    d text := '';
begin
    if session_refusal('save_tmptownum', p_mnum) is not null then
        return query select session_refusal('save_tmptownum', p_mnum), 0, 0, ''::text;
        return;
    end if;
    if v_mac = '' then
        return query select '工作站标识不正确!'::text, 0, 0, ''::text;
        return;
    end if;

    perform 1 from wa_user u
    where u.usernum in (select t.usernum from tmp_wnum t where t.mac = v_mac and t.cks = 1)
    order by u.usernum
    for update;

    for s in select t.tid, t.usernum, t.start_num, t.end_num, t.dates, t.wnum
             from tmp_wnum t where t.mac = v_mac and t.cks = 1 order by t.tid loop
        v_fault := public.excel_sheet_fault(s.usernum, s.start_num, s.end_num, s.dates, s.wnum,
                                            left(s.dates, 7), false, v_today);
        if v_fault = '' then
            insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum)
            values (s.usernum, s.start_num, s.end_num, s.dates, 0, 0, s.wnum);
            n := n + 1;
        else
            k := k + 1;
            d := d || s.usernum || ':' || v_fault || E'\n';
        end if;
    end loop;

    delete from tmp_wnum t where t.mac = v_mac;
    return query select '0'::text, n, k, rtrim(d, E'\n');
end
$$;
