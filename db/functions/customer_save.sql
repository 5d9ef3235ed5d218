-- The start reading of an edited customer, written by the edit dialog in the
-- same transaction as the customer's other columns. The last reading
-- (lastnum, the start of the next billed volume) follows the new start
-- reading only while no reading has moved it: it still equals the start, no
-- reading was billed (lastdate empty) and the customer has no reading sheet,
-- bill or meter change. Otherwise only the start reading changes. The
-- programs' role cannot write either column itself.
--
-- p_seen is the start reading the dialog loaded; when the row holds another
-- one, another workstation saved the customer meanwhile and nothing is
-- written. Answers errs: "0" when stored, otherwise the text for the
-- operator; a refusal changes nothing.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.
create or replace function customer_start_reading(p_usernum text, p_seen integer, p_stnum integer)
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_stnum   integer;
    v_lastnum integer;
    v_lastdate text;
begin
    if session_refusal('customer_start_reading') is not null then
        return query select session_refusal('customer_start_reading');
        return;
    end if;
    if p_stnum is null or p_stnum not between 0 and 10000000 then
        return query select '水表起方必须在0到10000000之间!'::text;
        return;
    end if;
    select u.stnum, u.lastnum, u.lastdate into v_stnum, v_lastnum, v_lastdate
    from public.wa_user u where u.usernum = p_usernum
    for update;
    if not found then
        return query select '此用户已删除,无法保存!'::text;
        return;
    end if;
    if p_seen is null or v_stnum <> p_seen then
        return query select '此用户资料已被其他工作站修改,请重新打开后再修改!'::text;
        return;
    end if;

    update public.wa_user u
    set lastnum = case when v_lastnum = v_stnum and v_lastdate = ''
                            and not exists (select 1 from public.wa_wnum n where n.usernum = p_usernum)
                            and not exists (select 1 from public.wa_chnum c where c.usernum = p_usernum)
                       then p_stnum else v_lastnum end,
        stnum = p_stnum
    where u.usernum = p_usernum;
    return query select '0'::text;
end
$$;
