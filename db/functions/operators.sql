-- Operators are written only through these functions (the programs' role has
-- no INSERT, UPDATE or DELETE on bx_manager), each for a bound operator who
-- holds right 23, the administrator's:
--
--   operator_add(mnum, mname, mzw, digest, rights[, log])   answers errs, mid
--   operator_edit(mid, mname, mzw, digest, rights[, log])   answers errs, rt
--   operator_delete(mid[, log])                             answers errs, rt
--
-- Arguments arrive as the texts the operators dialog sends (ASCII blanks
-- around number, name and title are dropped). digest is the password's
-- digest (32 lowercase hexadecimal digits); for an edit, empty keeps the
-- password; a new password lets a locked-out operator in at once. rights is a text of "0" and "1", the flag of right 1 first;
-- rights 1 to 27 are stored as sent (a missing flag is 0), rights 28 to 50
-- are always stored 0. errs is "0" on success, else the text to show; rt is
-- 1 when a row was changed or deleted and 0 when the row was not there (the
-- operator was deleted meanwhile).
--
-- Every change writes its operation-log row itself, in the same transaction
-- (class "管理人员设置", actions "新增员工", "修改信息", "删除人员"), under
-- the bound operator's number and the catalog's clock: an operator who
-- deletes himself is still logged. log is the row's detail as the operators
-- dialog words it; when empty the catalog words it the same way from the
-- row ("新增工号:N01,姓名:...,职务:...", "原工号:...,现修改为工号:...",
-- "删除工号:...的员工信息"). A refused call writes nothing.
--
-- The last administrator stays: a delete, or an edit that takes right 23
-- away, is refused when no other operator would hold right 23. The holders'
-- rows are locked in id order before they are counted, so two workstations
-- removing the last two administrators at once take turns and the second one
-- counts without the first one's.
--
-- No change of an operator waits on a password check or a binding of
-- another session: those take only key-share locks on an operator's row
-- (their rows of the failure count and of the binding refer to it), and an
-- edit locks rows "for no key update", which lets them be. A delete must wait
-- for a transaction that still refers to the operator being deleted (a
-- failed check of his own, or a binding of his, kept open elsewhere): it
-- waits as long as the session's lock_timeout allows (15 s at the
-- workstations) and then answers errs "数据正被其他工作站占用,本次操作没有保存,请稍后再试!",
-- having changed nothing. An edit answers the same when it gives up on a
-- lock another administrator's change holds.

-- A row id sent as text, or null.
create or replace function operators_id(t text) returns integer
language sql immutable parallel safe
set search_path = pg_catalog, pg_temp
as $$
    select case when v ~ '^[0-9]{1,9}$' then v::integer end
    from (select btrim(t, E' \t\r\n') as v) x
$$;

-- The first check that fails for a name, title, digest and rights as sent,
-- or null. p_need_digest: an empty digest is refused (a new operator).
create or replace function operators_fault(p_mname text, p_mzw text, p_digest text, p_rights text,
                                           p_need_digest boolean)
returns text
language sql immutable parallel safe
set search_path = pg_catalog, pg_temp
as $$
    select case
        when coalesce(btrim(p_mname, ' '), '') = '' then '管理人员的名字没有填写.'
        when char_length(btrim(p_mname, ' ')) > 10 then '管理人员姓名最多10个字!'
        when char_length(btrim(coalesce(p_mzw, ''), ' ')) > 50 then '职务名称最多50个字!'
        when coalesce(p_digest, '') = '' and p_need_digest then '请填写登陆密码!'
        when coalesce(p_digest, '') <> '' and p_digest !~ '^[0-9a-f]{32}$' then '密码数据不正确!'
        when coalesce(p_rights, '') !~ '^[01]{0,50}$' then '权限数据不正确!'
    end
$$;

-- Right n of a rights text (see above) as a flag.
create or replace function operators_flag(p_rights text, n integer) returns smallint
language sql immutable parallel safe
set search_path = pg_catalog, pg_temp
as $$
    select case when n <= 27 and substr(coalesce(p_rights, ''), n, 1) = '1' then 1 else 0 end::smallint
$$;

-- The operation-log row of a change of operators (see above): detail p_log.
create or replace function operators_log(p_doin text, p_log text) returns void
language sql volatile
set search_path = pg_catalog, public, pg_temp
as $$
    insert into public.wa_record (dts, mnum, types, doin, texts)
    values (public.clock_now_text(), public.session_operator(), '管理人员设置', p_doin, coalesce(p_log, ''))
$$;

-- The answer of a change of operators that gave up waiting for a lock
-- another session holds (SQLSTATE 55P03, lock_timeout): nothing was saved.
create or replace function operators_busy_text() returns text
language sql immutable parallel safe
as $$ select '数据正被其他工作站占用,本次操作没有保存,请稍后再试!'::text $$;

-- Locks the rows of the operators who hold right 23, in id order, and
-- answers how many there are. "For no key update": administrators' changes
-- take turns, while a password check or a binding (a key-share lock) of an
-- administrator never waits on them, nor they on it.
create or replace function operators_lock_administrators() returns integer
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    n integer;
begin
    perform 1 from public.bx_manager m where m.mck23 <> 0 order by m.mid for no key update;
    -- Counted in a statement of its own: it sees what a workstation that held
    -- one of the locks committed meanwhile.
    select count(*) into n from public.bx_manager m where m.mck23 <> 0;
    return n;
end
$$;

create or replace function operator_add(p_mnum text, p_mname text, p_mzw text, p_digest text, p_rights text,
                                        p_log text default '')
returns table (errs text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mnum text := btrim(coalesce(p_mnum, ''), ' ');
    v_fault text := public.operators_fault(p_mname, p_mzw, p_digest, p_rights, true);
    v_mid integer;
begin
    if public.session_refusal('operator_add') is not null then
        return query select public.session_refusal('operator_add'), null::integer;
        return;
    end if;
    if v_mnum = '' then
        return query select '管理人员工号没有填写.'::text, null::integer;
        return;
    end if;
    if v_mnum !~ '^[A-Za-z0-9]{1,5}$' then
        return query select '管理人员工号只能是1至5位英文字母或数字!'::text, null::integer;
        return;
    end if;
    if v_fault is not null then
        return query select v_fault, null::integer;
        return;
    end if;
    -- The log's own limit (db/schema/23_text_limits.sql).
    if char_length(p_log) > 5000 then
        return query select '操作日志内容最多5000个字!'::text, null::integer;
        return;
    end if;
    if exists (select 1 from public.bx_manager m where upper(m.mnum) = upper(v_mnum)) then
        return query select '保存错误,这个[管理人员]的工号已在用!'::text, null::integer;
        return;
    end if;
    begin
        insert into public.bx_manager
            (mnum, mname, mzw, mpass,
             mck1, mck2, mck3, mck4, mck5, mck6, mck7, mck8, mck9, mck10, mck11, mck12, mck13,
             mck14, mck15, mck16, mck17, mck18, mck19, mck20, mck21, mck22, mck23, mck24, mck25,
             mck26, mck27)
        values
           (v_mnum, btrim(p_mname, ' '), btrim(coalesce(p_mzw, ''), ' '), p_digest,
            public.operators_flag(p_rights, 1), public.operators_flag(p_rights, 2),
            public.operators_flag(p_rights, 3), public.operators_flag(p_rights, 4),
            public.operators_flag(p_rights, 5), public.operators_flag(p_rights, 6),
            public.operators_flag(p_rights, 7), public.operators_flag(p_rights, 8),
            public.operators_flag(p_rights, 9), public.operators_flag(p_rights, 10),
            public.operators_flag(p_rights, 11), public.operators_flag(p_rights, 12),
            public.operators_flag(p_rights, 13), public.operators_flag(p_rights, 14),
            public.operators_flag(p_rights, 15), public.operators_flag(p_rights, 16),
            public.operators_flag(p_rights, 17), public.operators_flag(p_rights, 18),
            public.operators_flag(p_rights, 19), public.operators_flag(p_rights, 20),
            public.operators_flag(p_rights, 21), public.operators_flag(p_rights, 22),
            public.operators_flag(p_rights, 23), public.operators_flag(p_rights, 24),
            public.operators_flag(p_rights, 25), public.operators_flag(p_rights, 26),
            public.operators_flag(p_rights, 27))
        returning bx_manager.mid into v_mid;
    exception when unique_violation then
        -- Another workstation added the number a moment ago.
        return query select '保存错误,这个[管理人员]的工号已在用!'::text, null::integer;
        return;
    end;
    perform public.operators_log('新增员工', coalesce(nullif(p_log, ''),
        '新增工号:' || v_mnum || ',姓名:' || btrim(p_mname, ' ') || ',职务:' || btrim(coalesce(p_mzw, ''), ' ')));
    return query select '0'::text, v_mid;
end
$$;

create or replace function operator_edit(p_mid text, p_mname text, p_mzw text, p_digest text, p_rights text,
                                         p_log text default '')
returns table (errs text, rt integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mid integer := public.operators_id(p_mid);
    v_fault text := public.operators_fault(p_mname, p_mzw, p_digest, p_rights, false);
    v_admins integer;
    v_row public.bx_manager;
begin
    if public.session_refusal('operator_edit') is not null then
        return query select public.session_refusal('operator_edit'), 0;
        return;
    end if;
    if v_mid is null then
        return query select '请选中要修改的[管理人员]对应记录!'::text, 0;
        return;
    end if;
    if v_fault is not null then
        return query select v_fault, 0;
        return;
    end if;
    -- A lock another session holds, waited on until lock_timeout: nothing
    -- of this change is kept.
    begin
        v_admins := public.operators_lock_administrators();
        select * into v_row from public.bx_manager m where m.mid = v_mid for no key update;
        if not found then
            return query select '保存错误,这个[管理人员]的记录已经被删除了!'::text, 0;
            return;
        end if;
        if v_row.mck23 <> 0 and public.operators_flag(p_rights, 23) = 0 and v_admins <= 1 then
            return query select '不能取消最后一个系统管理员的[系统管理员]权限!'::text, 0;
            return;
        end if;
        update public.bx_manager m
        set mname = btrim(p_mname, ' '), mzw = btrim(coalesce(p_mzw, ''), ' '),
            mpass = case when coalesce(p_digest, '') = '' then m.mpass else p_digest end,
            mck1 = public.operators_flag(p_rights, 1), mck2 = public.operators_flag(p_rights, 2),
            mck3 = public.operators_flag(p_rights, 3), mck4 = public.operators_flag(p_rights, 4),
            mck5 = public.operators_flag(p_rights, 5), mck6 = public.operators_flag(p_rights, 6),
            mck7 = public.operators_flag(p_rights, 7), mck8 = public.operators_flag(p_rights, 8),
            mck9 = public.operators_flag(p_rights, 9), mck10 = public.operators_flag(p_rights, 10),
            mck11 = public.operators_flag(p_rights, 11), mck12 = public.operators_flag(p_rights, 12),
            mck13 = public.operators_flag(p_rights, 13), mck14 = public.operators_flag(p_rights, 14),
            mck15 = public.operators_flag(p_rights, 15), mck16 = public.operators_flag(p_rights, 16),
            mck17 = public.operators_flag(p_rights, 17), mck18 = public.operators_flag(p_rights, 18),
            mck19 = public.operators_flag(p_rights, 19), mck20 = public.operators_flag(p_rights, 20),
            mck21 = public.operators_flag(p_rights, 21), mck22 = public.operators_flag(p_rights, 22),
            mck23 = public.operators_flag(p_rights, 23), mck24 = public.operators_flag(p_rights, 24),
            mck25 = public.operators_flag(p_rights, 25), mck26 = public.operators_flag(p_rights, 26),
            mck27 = public.operators_flag(p_rights, 27), mck28 = 0, mck29 = 0, mck30 = 0, mck31 = 0,
            mck32 = 0, mck33 = 0, mck34 = 0, mck35 = 0, mck36 = 0, mck37 = 0, mck38 = 0, mck39 = 0,
            mck40 = 0, mck41 = 0, mck42 = 0, mck43 = 0, mck44 = 0, mck45 = 0, mck46 = 0, mck47 = 0,
            mck48 = 0, mck49 = 0, mck50 = 0
        where m.mid = v_mid;
        -- A new password is the administrator's way back for a locked-out
        -- operator: his failed checks so far no longer refuse him.
        if coalesce(p_digest, '') <> '' then
            perform public.operator_guard_clear(v_mid);
        end if;
        perform public.operators_log('修改信息', coalesce(nullif(p_log, ''),
            '原工号:' || v_row.mnum || ',姓名:' || v_row.mname || ',职务:' || v_row.mzw
            || ',现修改为工号:' || v_row.mnum || ',姓名:' || btrim(p_mname, ' ')
            || ',职务:' || btrim(coalesce(p_mzw, ''), ' ')));
        return query select '0'::text, 1;
    exception when lock_not_available then
        return query select public.operators_busy_text(), 0;
    end;
end
$$;

create or replace function operator_delete(p_mid text, p_log text default '')
returns table (errs text, rt integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mid integer := public.operators_id(p_mid);
    v_admins integer;
    v_row public.bx_manager;
begin
    if public.session_refusal('operator_delete') is not null then
        return query select public.session_refusal('operator_delete'), 0;
        return;
    end if;
    if v_mid is null then
        return query select '请选择要删除的[管理人员]对应记录!'::text, 0;
        return;
    end if;
    -- The operator's row and the rows that refer to it (his binding, his
    -- failure count) may be held by a transaction of another session that
    -- refers to him: waited on until lock_timeout, then nothing is kept.
    begin
        v_admins := public.operators_lock_administrators();
        select * into v_row from public.bx_manager m where m.mid = v_mid for update;
        if not found then
            return query select '0'::text, 0;
            return;
        end if;
        if v_row.mck23 <> 0 and v_admins <= 1 then
            return query select '不能删除最后一个系统管理员!'::text, 0;
            return;
        end if;
        -- Logged first: the operator may be deleting himself.
        perform public.operators_log('删除人员', coalesce(nullif(p_log, ''),
            '删除工号:' || v_row.mnum || ',姓名:' || v_row.mname || ',职务:' || v_row.mzw || '的员工信息'));
        delete from public.bx_manager m where m.mid = v_mid;
        return query select '0'::text, 1;
    exception when lock_not_available then
        return query select public.operators_busy_text(), 0;
    end;
end
$$;
