-- Password digests never leave the catalog: the programs' role cannot read
-- bx_manager.mpass, and asks these functions instead. Operator numbers match
-- without regard to case (the unique index is on upper(mnum)); digests match
-- exactly, and only a digest (32 lowercase hexadecimal digits) matches: an
-- operator row without a password cannot be logged in to.
--
-- Every check of a password goes through operator_check: operator_login_ok
-- (the login server, the client's login and its lock screen),
-- operator_session_open and the old password of operator_set_password. It
-- counts the failed checks of each operator (db/schema/19_password_guard.sql,
-- 22_guard_buckets.sql):
-- after 10 failures within 10 minutes every check of that operator fails,
-- the right password too, until 10 minutes have passed since his last failed
-- check; a lock-out writes one row to the operation log under his number.

-- The calls of the earlier design, which had no p_from: replaced below by
-- the functions with it (a call with two arguments reaches them).
set local client_min_messages = warning;
drop function if exists operator_login_ok(text, text);
drop function if exists operator_check(text, text);

-- The lock-out rule, applied to a list of failures: p_n failed checks at
-- moment p_at (at most 11 count: more at one moment change nothing more)
-- added to a state of fails (the last 10 failures, oldest first),
-- locked_until (every check fails until then) and locked_since (the failure
-- that started the lock-out). A failure while locked extends the lock to 10
-- minutes after it; otherwise the 10th failure within 10 minutes locks until
-- 10 minutes after it (p_also: failures counted besides, those of his
-- bucket). locked_at is the moment of a new lock-out, or null.
create or replace function operator_guard_step(p_fails timestamptz[], p_until timestamptz, p_since timestamptz,
                                               p_at timestamptz, p_n bigint, p_also timestamptz[] default '{}',
                                               out fails timestamptz[], out locked_until timestamptz,
                                               out locked_since timestamptz, out locked_at timestamptz)
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    c_limit  constant integer  := 10;
    c_window constant interval := interval '10 minutes';
begin
    fails := coalesce(p_fails, '{}');
    locked_until := p_until;
    locked_since := p_since;
    for i in 1 .. least(coalesce(p_n, 0), c_limit + 1) loop
        if locked_until > p_at then
            locked_until := greatest(locked_until, p_at + c_window);
        elsif (select count(*) from unnest(fails) f where f > p_at - c_window)
              + (select count(*) from unnest(p_also) f where f > p_at - c_window and f <= p_at) + 1 >= c_limit then
            locked_until := p_at + c_window;
            locked_since := p_at;
            locked_at := p_at;
        end if;
        fails := array(select f from (select f from unnest(fails || p_at) f order by f desc limit c_limit) l
                       order by f);
    end loop;
end
$$;

-- Whether a lock-out state refuses an operator whose password an
-- administrator last set at p_cleared (null: never) at moment p_now: while
-- locked, unless the lock-out began before his new password and fewer than
-- 10 of its failures came after it.
create or replace function operator_guard_refuses(p_until timestamptz, p_since timestamptz, p_fails timestamptz[],
                                                  p_cleared timestamptz, p_now timestamptz)
returns boolean
language sql immutable
set search_path = pg_catalog, pg_temp
as $$
    select coalesce(p_until > p_now, false)
           and (p_cleared is null or coalesce(p_since > p_cleared, true)
                or (select count(*) from unnest(p_fails) f where f > p_cleared) >= 10)
$$;

-- Operator p_mid's own state as of his password set at p_cleared: the
-- failures before it are dropped, and a lock-out that began before it ends.
create or replace function operator_guard_cleared(p_fails timestamptz[], p_until timestamptz, p_since timestamptz,
                                                  p_cleared timestamptz,
                                                  out fails timestamptz[], out locked_until timestamptz,
                                                  out locked_since timestamptz)
language sql immutable
set search_path = pg_catalog, pg_temp
as $$
    select case when p_cleared is null then coalesce(p_fails, '{}')
                else array(select f from unnest(p_fails) f where f > p_cleared order by f) end,
           case when p_cleared is null or p_since > p_cleared then p_until end,
           case when p_cleared is null or p_since > p_cleared then p_since end
$$;

-- Whether an operator is refused at p_now by his own state (p_fails,
-- p_until, p_since: his row) and his bucket's (p_b_*), his password last
-- set by an administrator at p_cleared (null: never): his own lock-out,
-- his bucket's, or the two lists of failures taken as his alone.
create or replace function operator_guard_refused(p_fails timestamptz[], p_until timestamptz, p_since timestamptz,
                                                  p_b_fails timestamptz[], p_b_until timestamptz,
                                                  p_b_since timestamptz, p_cleared timestamptz, p_now timestamptz)
returns boolean
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    c_limit  constant integer  := 10;
    c_window constant interval := interval '10 minutes';
    v_op     record;
    v_list   timestamptz[] := '{}';
    v_until  timestamptz;
    t        timestamptz;
begin
    select * into v_op from public.operator_guard_cleared(p_fails, p_until, p_since, p_cleared);
    if v_op.locked_until > p_now
       or public.operator_guard_refuses(p_b_until, p_b_since, p_b_fails, p_cleared, p_now) then
        return true;
    end if;
    if coalesce(cardinality(v_op.fails), 0) = 0 or coalesce(cardinality(p_b_fails), 0) = 0 then
        return false;
    end if;
    for t in select f from unnest(v_op.fails || p_b_fails) f where p_cleared is null or f > p_cleared order by f loop
        if v_until > t then
            v_until := greatest(v_until, t + c_window);
        elsif (select count(*) from unnest(v_list) f where f > t - c_window) + 1 >= c_limit then
            v_until := t + c_window;
        end if;
        v_list := v_list || t;
    end loop;
    return coalesce(v_until > p_now, false);
end
$$;

-- An administrator set operator p_mid's password: the failures counted
-- before now no longer refuse him (db/schema/22_guard_buckets.sql). Writes
-- no row a check holds, so it never waits on one.
create or replace function operator_guard_clear(p_mid integer) returns void
language sql volatile
set search_path = pg_catalog, public, pg_temp
as $$
    insert into public.operator_guard_reset as r (mid, cleared_at) values (p_mid, public.clock_now())
    on conflict (mid) do update set cleared_at = excluded.cleared_at
$$;

-- The lock-out's row in the operation log, under operator p_mid at the
-- catalog's wall time of the failure p_at; p_from, when given, is the address
-- the login server received the locking login from.
create or replace function operator_guard_log(p_mid integer, p_at timestamptz, p_from text) returns void
language sql volatile
set search_path = pg_catalog, public, pg_temp
as $$
    insert into public.wa_record (dts, mnum, types, doin, texts)
    select to_char(p_at at time zone public.clock_zone(), 'YYYY-MM-DD HH24:MI:SS'), m.mnum, '人员信息', '密码错误锁定',
           format('[%s]工号%s在10分钟内密码错误%s次,已锁定;最后一次错误10分钟后自动解锁', m.mname, m.mnum, 10)
           || coalesce('(来自' || nullif(p_from, '') || ')', '')
    from public.bx_manager m where m.mid = p_mid
$$;

-- The check of every password: the operator's row id when p_digest is the
-- digest of operator p_mnum's password and he is not locked out, else null.
-- p_from: where the login came from, when the login server asks (named in
-- the log row of a lock-out this check causes).
--
-- A failed check of an operator counts, a malformed digest too; a number no
-- operator has counts nothing (guessing at numbers fills no table). The
-- check answers, it never raises for a wrong password, so in autocommit its
-- count commits with the caller's statement.
--
-- The caller's transaction may still roll back, or stay open. A failure is
-- therefore put in the registers of the operator's bucket first (db/schema/
-- 22_guard_buckets.sql), before anything else that can fail: sequences are
-- not rolled back. Then, if no other transaction holds the bucket's row,
-- the check takes in what the count register holds beyond the row's seen:
-- its own failure goes to the operator's row (operator_guard), any other
-- one to the bucket's own list at the bucket's last failed check (those
-- failures' operators are not known: their checks rolled back or are still
-- open). While another transaction holds the bucket's row, the check neither
-- waits nor writes: it decides from what it read, counting the failures
-- not yet taken in as the bucket's. So a failure counts whatever becomes of
-- the transaction that made it, and no check waits on or fails because of
-- another session. (After a crash of the database server a count register
-- may stand up to 32 ahead of the failures it counted: they count as the
-- bucket's.) A read-only transaction cannot count a failure, so no check
-- passes in one.
--
-- The right password of an operator with nothing new to count and no
-- failure of his own or lock-out is answered from one read by key (his row,
-- his bucket's and his failures), without a write.
--
-- Every statement here reads by key, or reads a one-row table. The planner
-- would rather read all 256 rows of operator_guard_bucket than its index for
-- the one asked for (a login's bucket is his id modulo 256), which costs more
-- than the rest of a check together: sequential scans are off inside.
create or replace function operator_check(p_mnum text, p_digest text, p_from text default null) returns integer
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
set enable_seqscan = off
as $$
declare
    c_mid_factor constant bigint := 2147483648; -- the last-failure register: seconds * 2^31 + mid
    v        record;
    v_cleared timestamptz;
    v_b      public.operator_guard_bucket;
    v_g      public.operator_guard;
    v_op     record;
    v_bk     record;
    v_step   record;
    v_now    timestamptz;
    v_count  bigint;
    v_last   bigint;
    v_at     timestamptz;
    v_others bigint;
    v_own    boolean := false;
begin
    if current_setting('transaction_read_only') = 'on' then
        return null;
    end if;
    select m.mid, coalesce(p_digest ~ '^[0-9a-f]{32}$' and m.mpass = p_digest, false) as ok,
           g.fails, g.locked_until, g.locked_since,
           b.bucket, b.count_reg, b.last_reg, b.seen, b.fails as b_fails, b.locked_until as b_until,
           b.locked_since as b_since, coalesce(pg_catalog.pg_sequence_last_value(b.count_reg), 0) as count
    into v
    from public.bx_manager m
    join public.operator_guard_bucket b on b.bucket = m.mid % 256
    left join public.operator_guard g on g.mid = m.mid
    where pg_catalog.upper(m.mnum) = pg_catalog.upper(p_mnum);
    if not found then
        return null;
    end if;
    if v.ok and v.count = v.seen and v.locked_until is null and v.b_until is null
       and (v.fails is null or v.b_fails = '{}') then
        return v.mid;
    end if;
    v_cleared := (select r.cleared_at from public.operator_guard_reset r where r.mid = v.mid);
    -- the catalog's clock (clock_now), written out: one read
    v_now := pg_catalog.clock_timestamp() + coalesce((select c.shift from public.catalog_clock c), interval '0');
    if v.ok and v.count = v.seen
       and not public.operator_guard_refused(v.fails, v.locked_until, v.locked_since, v.b_fails, v.b_until,
                                             v.b_since, v_cleared, v_now) then
        return v.mid;
    end if;
    if not v.ok then
        perform nextval(v.count_reg);
        perform setval(v.last_reg, floor(extract(epoch from v_now))::bigint * c_mid_factor + v.mid, true);
    end if;

    select * into v_b from public.operator_guard_bucket b where b.bucket = v.bucket for update skip locked;
    if not found then
        -- Another transaction is taking the bucket in: decide from what was
        -- read, the failures not yet taken in counted as the bucket's.
        if not v.ok then
            return null;
        end if;
        v_last := coalesce(pg_sequence_last_value(v.last_reg), 0);
        select * into v_step from public.operator_guard_step(v.b_fails, v.b_until, v.b_since,
                                             least(to_timestamp(v_last / c_mid_factor), v_now), v.count - v.seen);
        if public.operator_guard_refused(v.fails, v.locked_until, v.locked_since, v_step.fails, v_step.locked_until,
                                         v_step.locked_since, v_cleared, v_now) then
            return null;
        end if;
        return v.mid;
    end if;

    -- Taking the bucket in: what the count register holds beyond seen.
    v_count := coalesce(pg_sequence_last_value(v.count_reg), 0);
    v_last := coalesce(pg_sequence_last_value(v.last_reg), 0);
    v_at := least(to_timestamp(v_last / c_mid_factor), v_now);
    v_others := v_count - v_b.seen;
    -- This check's own failure, unless another check took it in meanwhile,
    -- goes to the operator's row, which no one else may hold (a delete of
    -- the operator): else it counts as the bucket's.
    if not v.ok and v_others >= 1 then
        select * into v_g from public.operator_guard g where g.mid = v.mid for update skip locked;
        if found then
            v_own := true;
        elsif not exists (select 1 from public.operator_guard g where g.mid = v.mid) then
            perform 1 from public.bx_manager m where m.mid = v.mid for key share skip locked;
            if found then
                insert into public.operator_guard (mid) values (v.mid) returning * into v_g;
                v_own := true;
            end if;
        end if;
        if v_own then
            v_others := v_others - 1;
        end if;
    end if;
    select * into v_bk from public.operator_guard_step(v_b.fails, v_b.locked_until, v_b.locked_since, v_at, v_others);
    if v_bk.locked_at is not null then
        -- Logged under the operator of the bucket's last failed check.
        perform public.operator_guard_log(coalesce((select m.mid from public.bx_manager m
                                                    where m.mid = (v_last % c_mid_factor)::integer), v.mid),
                                          v_bk.locked_at, null);
    end if;
    if v_count <> v_b.seen then
        update public.operator_guard_bucket b
        set seen = v_count, fails = v_bk.fails, locked_until = v_bk.locked_until, locked_since = v_bk.locked_since
        where b.bucket = v.bucket;
    end if;
    if v_own then
        select * into v_op from public.operator_guard_cleared(v_g.fails, v_g.locked_until, v_g.locked_since, v_cleared);
        select * into v_step
        from public.operator_guard_step(v_op.fails, v_op.locked_until, v_op.locked_since, v_now, 1,
                                        array(select f from unnest(v_bk.fails) f
                                              where v_cleared is null or f > v_cleared));
        if v_step.locked_at is not null then
            perform public.operator_guard_log(v.mid, v_step.locked_at,
                                              left(regexp_replace(coalesce(p_from, ''), '[[:cntrl:]]', '', 'g'), 64));
        end if;
        update public.operator_guard g
        set fails = v_step.fails, locked_until = v_step.locked_until, locked_since = v_step.locked_since
        where g.mid = v.mid;
        return null;
    end if;
    if not v.ok then
        return null;
    end if;
    -- The right password: his row as it now stands (a check that committed
    -- since the first read may have changed it) and the bucket's.
    select * into v_g from public.operator_guard g where g.mid = v.mid;
    if public.operator_guard_refused(v_g.fails, v_g.locked_until, v_g.locked_since, v_bk.fails, v_bk.locked_until,
                                     v_bk.locked_since, v_cleared, v_now) then
        return null;
    end if;
    return v.mid;
end
$$;

-- True when operator p_mnum exists, p_digest is the digest of his password
-- and he is not locked out (operator_check; a failed check counts). p_from:
-- the address the login server received the login from, when it asks.
create or replace function operator_login_ok(p_mnum text, p_digest text, p_from text default null)
returns boolean
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return public.operator_check(p_mnum, p_digest, p_from) is not null;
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
