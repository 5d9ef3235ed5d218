-- Deletes a customer who has nothing in the money ledger but reading sheets
-- not yet billed (they go with him). Answers errs: "0" when the customer was
-- deleted, otherwise the reason shown to the operator; a refusal changes
-- nothing.
--
-- A customer with history is never deleted: a later customer could be given
-- the same number (the number proposal follows the row ids, not the numbers)
-- and would inherit the old bills, payments and balance, and the record
-- summary could no longer show the old one. Such a customer is disabled
-- instead.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.
create or replace function del_user(p_usernum text)
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_umoneys   numeric;
    v_changenum integer;
begin
    if session_refusal('del_user') is not null then
        return query select session_refusal('del_user');
        return;
    end if;
    select u.umoneys, u.changenum into v_umoneys, v_changenum
    from public.wa_user u where u.usernum = p_usernum
    for update;
    if not found then
        return query select '用户[' || coalesce(p_usernum, '') || ']不存在,可能已被删除!';
        return;
    end if;

    if exists (select 1 from public.wa_wnum w where w.usernum = p_usernum and w.ly = 1) then
        return query select '该用户还有未缴的水费单,不能删除!'::text;
        return;
    end if;
    if v_umoneys <> 0 then
        return query select '该用户预存余额不为零,请先退还余额!'::text;
        return;
    end if;
    if v_changenum <> 0 then
        return query select '该用户换表后的欠量尚未收费,不能删除!'::text;
        return;
    end if;
    if exists (select 1 from public.wa_kkva k where k.usernum = p_usernum)
       or exists (select 1 from public.wa_mx m where m.usernum = p_usernum)
       or exists (select 1 from public.na_cbna d where d.usernum = p_usernum)
       or exists (select 1 from public.na_ckbs c where c.usernum = p_usernum)
       or exists (select 1 from public.wa_exit e where e.usernum = p_usernum)
       or exists (select 1 from public.wa_chnum h where h.usernum = p_usernum) then
        return query select '该用户已有收费、预存、退费或换表记录,不能删除,可将用户状态改为[禁用]!'::text;
        return;
    end if;

    delete from public.wa_wnum w where w.usernum = p_usernum and w.ly = 0;
    delete from public.wa_user u where u.usernum = p_usernum;
    return query select '0'::text;
end
$$;
