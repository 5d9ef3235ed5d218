-- Password digests never leave the catalog: the programs' role cannot read
-- bx_manager.mpass, and asks these functions instead. Operator numbers match
-- without regard to case (the unique index is on upper(mnum)); digests match
-- exactly, and only a digest (32 lowercase hexadecimal digits) matches: an
-- operator row without a password cannot be logged in to.
--
-- Every check of a password goes through operator_check: operator_login_ok
-- (the login server, the client's login and its lock screen),
-- operator_session_open and the old password of operator_set_password. It
-- counts the failed checks of each operator (db/schema/19_password_guard.sql):
-- after 10 failures within 10 minutes every check of that operator fails,
-- the right password too, until 10 minutes have passed since his last failed
-- check; a lock-out writes one row to the operation log under his number.

-- The sequence called p_name, made when it is missing: an operator's
-- registers (db/schema/19_password_guard.sql), operator_fails_<mid> (the
-- count of his failed checks, moved by nextval only) and
-- operator_failed_at_<mid> (the moment of his last failed check, in whole
-- seconds since 1970 on the catalog's clock).
create or replace function operator_guard_sequence(p_name text) returns regclass
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v regclass := to_regclass('public.' || quote_ident(p_name));
begin
    if v is null then
        execute format('create sequence public.%I as bigint minvalue 0 start 1', p_name);
        v := to_regclass('public.' || quote_ident(p_name));
    end if;
    return v;
end
$$;

-- An operator has his row in operator_guard and his registers from the
-- moment he is made (a register left behind by an earlier row of the same
-- id is cleared), and they go with him.
create or replace function operator_guard_follow() returns trigger
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if tg_op = 'INSERT' then
        perform setval(public.operator_guard_sequence('operator_fails_' || new.mid), 0, true);
        perform setval(public.operator_guard_sequence('operator_failed_at_' || new.mid), 0, true);
        insert into public.operator_guard (mid) values (new.mid) on conflict do nothing;
    else
        execute format('drop sequence if exists public.%I, public.%I',
                       'operator_fails_' || old.mid, 'operator_failed_at_' || old.mid);
    end if;
    return null;
end
$$;
create or replace trigger bx_manager_guard after insert or delete on bx_manager
    for each row execute function operator_guard_follow();
-- The rows and registers of the operators made before there were any.
do $$
begin
    perform public.operator_guard_sequence('operator_fails_' || m.mid),
            public.operator_guard_sequence('operator_failed_at_' || m.mid)
    from public.bx_manager m;
    insert into public.operator_guard (mid) select m.mid from public.bx_manager m on conflict do nothing;
end
$$;

-- The check of every password: the operator's row id when p_digest is the
-- digest of operator p_mnum's password and he is not locked out, else null.
--
-- A failed check of an operator counts, a malformed digest too; a number no
-- operator has counts nothing (guessing at numbers fills no table). The
-- check answers, it never raises for a wrong password, so in autocommit its
-- count commits with the caller's statement.
--
-- The caller's transaction may still roll back (explicitly, or by an error
-- the caller provokes once he has the answer). A failure is therefore put in
-- the operator's registers first, before anything else that can fail: their
-- sequences are not rolled back. The row in operator_guard is what committed
-- checks have taken in (seen: the count register's value it has counted);
-- every check that finds the register ahead of the row counts the missing
-- failures as made at the moment of the last one, so a failure counts
-- whatever becomes of the transaction that made it. (After a crash of the
-- database server a count register may stand up to 32 ahead of the failures
-- it counted: those count as made at the operator's last failure before the
-- crash.) A read-only transaction cannot count a failure, so no check passes
-- in one.
--
-- The right password with nothing new to count and no lock-out is answered
-- from a plain read, without a write. Any other check takes the lock of the
-- operator's row to count; while another check holds it (its caller's
-- transaction still open) the check fails at once instead of waiting, so
-- that a session left open after a check stops no login server. Its own
-- failure is in the registers already and counts when the row is free.
create or replace function operator_check(p_mnum text, p_digest text) returns integer
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    c_limit  constant integer  := 10;
    c_window constant interval := interval '10 minutes';
    v_op     public.bx_manager;
    v_ok     boolean;
    v_fails  regclass;
    v_at     regclass;
    v_now    timestamptz;
    v_count  bigint;
    v_last   timestamptz;
    v_g      public.operator_guard;
    t        timestamptz;
begin
    if current_setting('transaction_read_only') = 'on' then
        return null;
    end if;
    select * into v_op from public.bx_manager m where upper(m.mnum) = upper(p_mnum);
    if not found then
        return null;
    end if;
    v_ok := coalesce(p_digest ~ '^[0-9a-f]{32}$' and v_op.mpass = p_digest, false);
    v_fails := public.operator_guard_sequence('operator_fails_' || v_op.mid);
    if not v_ok then
        v_now := public.clock_now();
        v_at := public.operator_guard_sequence('operator_failed_at_' || v_op.mid);
        perform nextval(v_fails);
        perform setval(v_at, floor(extract(epoch from v_now))::bigint, true);
    end if;

    select * into v_g from public.operator_guard g where g.mid = v_op.mid;
    if v_ok and coalesce(pg_sequence_last_value(v_fails), 0) = coalesce(v_g.seen, 0)
       and (v_g.locked_until is null or v_g.locked_until <= public.clock_now()) then
        return v_op.mid;
    end if;

    select * into v_g from public.operator_guard g where g.mid = v_op.mid for update skip locked;
    if not found then
        if exists (select 1 from public.operator_guard g where g.mid = v_op.mid) then
            return null;
        end if;
        insert into public.operator_guard (mid) values (v_op.mid) on conflict do nothing;
        select * into v_g from public.operator_guard g where g.mid = v_op.mid for update;
    end if;
    v_now := public.clock_now();
    v_count := coalesce(pg_sequence_last_value(v_fails), 0);
    if v_count > v_g.seen then
        v_at := public.operator_guard_sequence('operator_failed_at_' || v_op.mid);
        v_last := least(to_timestamp(coalesce(pg_sequence_last_value(v_at), 0)), v_now);
        -- Failures at one moment beyond the limit and one more change nothing more.
        for i in 1 .. least(v_count - v_g.seen, c_limit + 1) loop
            t := v_last;
            if v_g.locked_until > t then
                v_g.locked_until := greatest(v_g.locked_until, t + c_window);
            else
                v_g.fails := array(select f from unnest(v_g.fails || t) f where f > t - c_window order by f);
                if cardinality(v_g.fails) >= c_limit then
                    v_g.locked_until := t + c_window;
                    v_g.fails := '{}';
                    insert into public.wa_record (dts, mnum, types, doin, texts)
                    values (to_char(t, 'YYYY-MM-DD HH24:MI:SS'), v_op.mnum, '人员信息', '密码错误锁定',
                            format('[%s]工号%s在10分钟内密码错误%s次,已锁定;最后一次错误10分钟后自动解锁',
                                   v_op.mname, v_op.mnum, c_limit));
                end if;
            end if;
        end loop;
    end if;
    if v_count <> v_g.seen then
        update public.operator_guard g
        set seen = v_count, fails = v_g.fails, locked_until = v_g.locked_until
        where g.mid = v_op.mid;
    end if;
    if v_ok and (v_g.locked_until is null or v_g.locked_until <= v_now) then
        return v_op.mid;
    end if;
    return null;
end
$$;

-- True when operator p_mnum exists, p_digest is the digest of his password
-- and he is not locked out (operator_check; a failed check counts).
create or replace function operator_login_ok(p_mnum text, p_digest text)
returns boolean
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return public.operator_check(p_mnum, p_digest) is not null;
end
$$;

-- Changes operator p_mnum's password from p_old to p_new (digests); answers
-- the number of rows changed: 1, or 0 when p_old is not his password (or he
-- is locked out); -1 when p_mnum is not the operator bound to this session
-- (an operator changes his own password only; the operators functions reset
-- others') or when p_old or p_new is no digest. The old password is checked
-- as every password is (operator_check): a wrong or malformed one counts as
-- a failed check. A change writes its row to the operation log under him,
-- in the same transaction.
create or replace function operator_set_password(p_mnum text, p_old text, p_new text)
returns integer
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_mnum text := public.session_operator();
    v_mid integer;
begin
    if v_mnum is null or upper(v_mnum) <> upper(coalesce(p_mnum, '')) then
        return -1;
    end if;
    v_mid := public.operator_check(v_mnum, p_old);
    if coalesce(p_old, '') !~ '^[0-9a-f]{32}$' or coalesce(p_new, '') !~ '^[0-9a-f]{32}$' then
        return -1;
    end if;
    if v_mid is null then
        return 0;
    end if;
    update public.bx_manager m set mpass = p_new where m.mid = v_mid;
    insert into public.wa_record (dts, mnum, types, doin, texts)
    select public.clock_now_text(), m.mnum, '人员信息', '修改密码', '[' || m.mname || ']修改登录密码'
    from public.bx_manager m where m.mid = v_mid;
    return 1;
end
$$;
