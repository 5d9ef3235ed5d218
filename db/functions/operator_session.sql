-- The operator at the desk (db/schema/16_operator_session.sql): binding a
-- database session to an operator, and what the bound operator may write.
--
--   operator_session_open(mnum, digest)  checks the password digest as
--       operator_login_ok does (a failed check counts toward the operator's
--       lock-out) and binds this session to the operator; answers errs "0",
--       or the login's refusal (the session is then unbound)
--   operator_session_close()             ends the binding; answers errs "0"
--   session_operator()                   the bound operator's number as
--       bx_manager holds it, or null
--   session_operator_name()              his name, or null
--   session_has_right(n)                 whether he holds right n
--   session_may(object, action)          whether he may write object (a
--       function: 'execute'; a table: 'insert', 'update', 'delete') by the
--       rights map operator_rights
--   session_refusal(function)            null when he may call the function,
--       else the refusal text a function answers with
--   session_refusal(function, sent)      the same, and refused when the
--       operator number sent is not his (for a function that records him)
--   session_check(function, sent)        -> refusal, mnum, mname: that
--       refusal, session_operator() and session_operator_name() in one call
--   session_write_allowed(table, action) the table policies' check: true, or
--       an error (SQLSTATE 42501) with the refusal text
--
-- Rights are read from bx_manager at every check: a right taken away or an
-- operator deleted counts at once, in every bound session.
--
-- No binding waits on another session of the programs' login. The checks
-- only read; a binding writes its own row (keyed by process id and backend
-- start, db/schema/25_session_waits.sql), tidies rows of ended backends
-- that no one else holds, and takes a key-share lock on its operator's row,
-- which only a delete of that operator conflicts with (the password check's
-- own waits: db/functions/operator_auth.sql). The programs' role can lock
-- none of these tables or rows itself (it has no UPDATE on them).

-- The refusal of a write the bound operator may not make (or of any write
-- when no operator is bound).
create or replace function session_refusal_text() returns text
language sql immutable parallel safe
as $$ select '你没有此项操作的权限!'::text $$;

-- The refusal of a write whose sent operator number is not the bound
-- operator's.
create or replace function session_mismatch_text() returns text
language sql immutable parallel safe
as $$ select '操作员工号与本机登录的操作员不符,请重新登录!'::text $$;

-- When this backend started (with its process id, what tells it from an
-- earlier backend that had the same id).
create or replace function session_backend_start() returns timestamptz
language sql stable
set search_path = pg_catalog, pg_temp
as $$
    select a.backend_start from pg_stat_get_activity(pg_backend_pid()) a
$$;

-- How these are built: every check of a write runs them, most of them on
-- every call of a function that writes. A function in SQL with a setting of
-- its own (search_path) or security definer is never written into the
-- statement that calls it, and its body is parsed and planned again in every
-- transaction, with every such function it calls in turn. So the helpers
-- are PL/pgSQL, whose statements are planned once per session, and each
-- looks the binding up once: session_check answers the refusal, the number
-- and the name of a recording function in one call. session_mid,
-- session_may and session_check each write the binding's condition out
-- (this process id and this backend's start); change them together.

-- The bx_manager row id of the operator bound to this session, or null. The
-- backend's start comes from this backend's own entry of the activity list,
-- read once per transaction.
create or replace function session_mid() returns integer
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select s.mid from public.operator_session s
            where s.pid = pg_backend_pid()
              and s.backend_start = (select a.backend_start from pg_stat_get_activity(pg_backend_pid()) a));
end
$$;

-- Whether operator row m holds right n (1 to 50); null when m is no row or n
-- no right. A plain expression that the planner writes into the statement
-- that calls it.
create or replace function manager_right(m bx_manager, n integer) returns boolean
language sql immutable parallel safe
as $$
    select case n
        when 1 then m.mck1
        when 2 then m.mck2
        when 3 then m.mck3
        when 4 then m.mck4
        when 5 then m.mck5
        when 6 then m.mck6
        when 7 then m.mck7
        when 8 then m.mck8
        when 9 then m.mck9
        when 10 then m.mck10
        when 11 then m.mck11
        when 12 then m.mck12
        when 13 then m.mck13
        when 14 then m.mck14
        when 15 then m.mck15
        when 16 then m.mck16
        when 17 then m.mck17
        when 18 then m.mck18
        when 19 then m.mck19
        when 20 then m.mck20
        when 21 then m.mck21
        when 22 then m.mck22
        when 23 then m.mck23
        when 24 then m.mck24
        when 25 then m.mck25
        when 26 then m.mck26
        when 27 then m.mck27
        when 28 then m.mck28
        when 29 then m.mck29
        when 30 then m.mck30
        when 31 then m.mck31
        when 32 then m.mck32
        when 33 then m.mck33
        when 34 then m.mck34
        when 35 then m.mck35
        when 36 then m.mck36
        when 37 then m.mck37
        when 38 then m.mck38
        when 39 then m.mck39
        when 40 then m.mck40
        when 41 then m.mck41
        when 42 then m.mck42
        when 43 then m.mck43
        when 44 then m.mck44
        when 45 then m.mck45
        when 46 then m.mck46
        when 47 then m.mck47
        when 48 then m.mck48
        when 49 then m.mck49
        when 50 then m.mck50
        end <> 0
$$;

create or replace function session_operator() returns text
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select m.mnum::text from public.bx_manager m where m.mid = public.session_mid());
end
$$;

create or replace function session_operator_name() returns text
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select m.mname::text from public.bx_manager m where m.mid = public.session_mid());
end
$$;

create or replace function session_has_right(n integer) returns boolean
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return coalesce((select public.manager_right(m, n) from public.bx_manager m
                     where m.mid = public.session_mid()), false);
end
$$;

create or replace function session_may(p_object text, p_action text default 'execute') returns boolean
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    -- session_mid() and the rights map in one statement (session_check the
    -- same).
    return (select exists (select 1 from public.operator_rights r
                           where r.object = lower(p_object) and r.action = p_action
                             and (r.right_no is null
                                  or (r.right_no = 0 and s.mid is not null)
                                  or (r.right_no > 0 and coalesce(public.manager_right(m, r.right_no), false))))
            from (select 1) one
            left join public.operator_session s
                   on s.pid = pg_backend_pid()
                  and s.backend_start = (select a.backend_start from pg_stat_get_activity(pg_backend_pid()) a)
            left join public.bx_manager m on m.mid = s.mid);
end
$$;

create or replace function session_refusal(p_function text) returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return case when public.session_may(p_function, 'execute') then null else public.session_refusal_text() end;
end
$$;

-- What a function that records who made the write asks first, in one
-- lookup of the binding: refusal as session_refusal(p_function, p_sent)
-- answers it, and the bound operator's number and name as
-- session_operator() and session_operator_name() answer them (null when no
-- operator is bound).
create or replace function session_check(p_function text, p_sent text,
                                         out refusal text, out mnum text, out mname text)
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_may boolean;
begin
    -- session_mid() and the rights map (session_may) in one statement.
    select m.mnum::text, m.mname::text,
           exists (select 1 from public.operator_rights r
                   where r.object = lower(p_function) and r.action = 'execute'
                     and (r.right_no is null
                          or (r.right_no = 0 and s.mid is not null)
                          or (r.right_no > 0 and coalesce(public.manager_right(m, r.right_no), false))))
    into mnum, mname, v_may
    from (select 1) one
    left join public.operator_session s
           on s.pid = pg_backend_pid()
          and s.backend_start = (select a.backend_start from pg_stat_get_activity(pg_backend_pid()) a)
    left join public.bx_manager m on m.mid = s.mid;
    if not v_may then
        refusal := public.session_refusal_text();
    elsif upper(btrim(coalesce(p_sent, ''), E' \t\r\n')) <> upper(mnum) then
        refusal := public.session_mismatch_text();
    end if;
end
$$;

-- The same for a function that records who made the write: also refused when
-- the operator number the workstation sent (p_sent) is not the bound
-- operator's, compared as the unique index compares numbers (without regard
-- to case). The function then records session_operator() and
-- session_operator_name(), never what was sent (session_check answers all
-- three at once).
create or replace function session_refusal(p_function text, p_sent text) returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select c.refusal from public.session_check(p_function, p_sent) c);
end
$$;

create or replace function session_write_allowed(p_table text, p_action text) returns boolean
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if public.session_may(p_table, p_action) then
        return true;
    end if;
    raise exception '%', public.session_refusal_text()
        using errcode = 'insufficient_privilege',
              detail = format('%s on %s needs a bound operator with its right', p_action, p_table);
end
$$;

create or replace function operator_session_open(p_mnum text, p_digest text)
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_start timestamptz := public.session_backend_start();
    v_mid integer;
begin
    -- Whatever the answer, an earlier binding of this backend ends here. No
    -- other session holds that row: only this backend writes it while it
    -- lives.
    delete from public.operator_session s where s.pid = pg_backend_pid() and s.backend_start = v_start;
    -- Bindings of backends that ended without closing (one whose process id
    -- this backend got again among them). Only tidying: a row another
    -- session holds (its own tidying, in a transaction it keeps open) is left
    -- to it, so that no binding waits on another session.
    delete from public.operator_session s
    where (s.pid, s.backend_start) in
          (select d.pid, d.backend_start from public.operator_session d
           where not exists (select 1 from pg_stat_get_activity(null) a
                             where a.pid = d.pid and a.backend_start = d.backend_start)
           for update skip locked);
    -- Checked as every password is: a failed check counts toward the
    -- operator's lock-out (db/functions/operator_auth.sql).
    v_mid := public.operator_check(p_mnum, p_digest);
    if v_mid is null or v_start is null then
        return query select '用户名或密码错误,请重新输入!'::text;
        return;
    end if;
    insert into public.operator_session (pid, backend_start, mid) values (pg_backend_pid(), v_start, v_mid);
    return query select '0'::text;
end
$$;

create or replace function operator_session_close()
returns table (errs text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    -- This backend's own row: a row of an ended backend with the same
    -- process id is tidying, left to the next binding.
    delete from public.operator_session s
    where s.pid = pg_backend_pid() and s.backend_start = public.session_backend_start();
    return query select '0'::text;
end
$$;
