-- Recording a meter change: the customer's meter number becomes the new one,
-- the new meter starts at reading 0, and the final volume of the old meter is
-- owed (wa_user.changenum) until a bill carries it (readings_billing.sql). The last
-- reading day stays: it is the day of the last reading billed.
--
--   change_watch(operator, old meter, new meter, fitter, server time,
--                final volume, customer, customer name, change day) -> errs
--
-- Refused, before anything is written: no customer; a new number that is
-- empty, longer than 20 characters, the customer's own or another
-- customer's; an old number that is no longer the customer's (the list the
-- operator picked from is stale); a final volume outside 0..10,000,000; a
-- change day that is no day of the calendar; a server time that is no time
-- of the calendar, or more than clock_tolerance() from the catalog's clock
-- (the time is the moment the change is recorded, kept in optime; the change
-- day is the operator's choice); a change day after the catalog's today (a
-- reading is never dated after today, and no later reading of the customer
-- may be dated before the change); a new number or a fitter with control
-- characters (blanks at either end are dropped, as the dialog drops them); a
-- change day on or before the day of an
-- ordinary reading sheet of the customer that waits for billing (billing
-- would take that sheet for a reading of the new meter, whose start it is
-- not, and it could never be billed): the sheet is billed first, or the
-- change dated after it.
create or replace function change_watch(p_mnum text, p_old text, p_new text, p_chname text, p_time text,
                                        p_num text, p_usernum text, p_username text, p_date text)
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    cntrl constant text := E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_old text := btrim(coalesce(p_old, ''), blanks);
    v_new text := btrim(coalesce(p_new, ''), blanks);
    v_chname text := btrim(coalesce(p_chname, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_time text := arg_time(p_time);
    v_num bigint := arg_int(p_num);
    v_day text := arg_day(p_date);
    v_today text;
    v_sheet text;
    u record;
begin
    -- The operator bound to the session is the one recorded.
    if session_refusal('change_watch', p_mnum) is not null then
        return query select session_refusal('change_watch', p_mnum);
        return;
    end if;
    v_mnum := session_operator();
    if v_user = '' then
        return query select '请先查询并选择要更换水表的用户!'::text;
        return;
    end if;
    if v_new = '' or v_chname = '' then
        return query select '更换水表的资料没有完整填写!'::text;
        return;
    end if;
    if length(v_new) > 20 then
        return query select '新水表编号不能超过20个字符!'::text;
        return;
    end if;
    if length(v_chname) > 30 then
        return query select '水表更换人不能超过30个字符!'::text;
        return;
    end if;
    if v_new ~ cntrl then
        return query select '新水表编号不能含有控制字符!'::text;
        return;
    end if;
    if v_chname ~ cntrl then
        return query select '水表更换人不能含有控制字符!'::text;
        return;
    end if;
    if v_num is null or v_num not between 0 and 10000000 then
        return query select '最后用水量超出范围(0至10000000)!'::text;
        return;
    end if;
    if v_day is null then
        return query select '更换日期不正确!'::text;
        return;
    end if;
    v_today := left(clock_now_text(), 10);
    if v_day collate "C" > v_today then
        return query select ('更换日期不能晚于今天[' || v_today || ']!')::text;
        return;
    end if;
    if length(v_mnum) > 5 or v_time is null then
        return query select '操作员或操作时间不正确!'::text;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text();
        return;
    end if;

    select c.usernum, c.username, c.watchnum into u from wa_user c where c.usernum = v_user for update;
    if not found then
        return query select '用户不存在,请重新查询!'::text;
        return;
    end if;
    if u.watchnum <> v_old then
        return query select '用户水表编号已变化,请重新查询!'::text;
        return;
    end if;
    -- A number an older catalog stored with control characters is
    -- corrected in the customer's record first: a change keeps the old
    -- number as it was.
    if u.watchnum ~ cntrl then
        return query select '原水表编号含有控制字符,请先修改用户资料!'::text;
        return;
    end if;
    if v_new = u.watchnum then
        return query select '新水表编号与原水表编号相同!'::text;
        return;
    end if;
    select max(w.dates)::text into v_sheet
    from wa_wnum w where w.usernum = v_user and w.ly = 0 and w.rets = 0;
    if v_sheet is not null and v_day collate "C" <= v_sheet then
        return query select ('该用户[' || v_sheet || ']的抄表单还未提交收费,更换日期必须晚于抄表日期,'
                             || '请先将抄表单提交收费或更改更换日期!')::text;
        return;
    end if;
    -- Two changes to the same new number for two customers wait for each
    -- other here, so the second sees the first's number.
    perform pg_advisory_xact_lock(hashtext('wa_user.watchnum'), hashtext(v_new));
    if exists (select 1 from wa_user c where c.watchnum = v_new and c.usernum <> v_user) then
        return query select '新水表编号已被其他用户使用!'::text;
        return;
    end if;

    insert into wa_chnum (dates, optime, usernum, username, new_watchnum, old_watchnum, num, isover,
                          chname, mnum)
    values (v_day, v_time, u.usernum, left(u.username, 30), v_new, u.watchnum, v_num, 0, v_chname, v_mnum);
    update wa_user set watchnum = v_new, lastnum = 0, changenum = changenum + v_num::integer
    where usernum = v_user;
    return query select '0'::text;
end
$$;
