-- Failed password checks counted in a fixed set of registers instead of two
-- sequences per operator: adding operators makes no database object, and a
-- password check opens the same few relations whatever the number of
-- operators (db/functions/operator_auth.sql).
--
-- Operator m belongs to bucket m.mid % 256. Each bucket has two registers,
-- sequences of the owner's made here once: its count of failed checks
-- (moved by nextval only) and its last failed check (set by setval to
-- the moment in whole seconds since 1970 on the catalog's clock, times
-- 2^31, plus the failing operator's mid). A sequence's value is not undone by
-- a rollback, so the registers keep every failed check whatever becomes of
-- the transaction that made it.
--
-- operator_guard_bucket holds, per bucket, the registers (so that a check
-- looks no name up), what committed checks have taken in (seen: the count
-- register's value counted so far) and the bucket's own lock-out: failures
-- found in the count register that no committed check attributed to an
-- operator (their transaction rolled back, or is still open when the count
-- is taken in) are counted on the bucket, and a bucket that is locked out
-- refuses every operator of the bucket.
set local client_min_messages = warning;

create table if not exists operator_guard_bucket (
    bucket       integer       primary key check (bucket >= 0 and bucket < 256),
    count_reg    regclass      not null,
    last_reg     regclass      not null,
    seen         bigint        not null default 0,
    fails        timestamptz[] not null default '{}',
    locked_until timestamptz,
    locked_since timestamptz
);

do $$
declare
    b integer;
    c regclass;
    l regclass;
begin
    for b in 0 .. 255 loop
        continue when exists (select 1 from public.operator_guard_bucket g where g.bucket = b);
        execute format('create sequence public.%I as bigint minvalue 0 start 1', 'operator_guard_count_' || b);
        execute format('create sequence public.%I as bigint minvalue 0 start 1', 'operator_guard_last_' || b);
        c := to_regclass('public.operator_guard_count_' || b);
        l := to_regclass('public.operator_guard_last_' || b);
        -- Both read 0 until the first failure (nextval then answers 1).
        perform setval(c, 0, true), setval(l, 0, true);
        insert into public.operator_guard_bucket (bucket, count_reg, last_reg) values (b, c, l);
    end loop;
end
$$;

-- An operator's row (operator_guard, db/schema/19_password_guard.sql) is
-- now made by the first failed check that is taken in for him. fails keeps
-- his last 10 failed checks (no longer emptied by a lock-out: every failure
-- while locked extends the lock, so when it ends all of them are more than 10
-- minutes old); locked_since is the failure that started the lock-out.
alter table operator_guard add column if not exists locked_since timestamptz;

-- An administrator's new password (operator_edit, or db/install with
-- QNW_OPERATOR) lets the operator in at once: failures counted before
-- cleared_at, his own and his bucket's, no longer refuse him. A table of its
-- own, so that a reset never waits on a check that holds his row.
create table if not exists operator_guard_reset (
    mid        integer     primary key references bx_manager (mid) on delete cascade,
    cleared_at timestamptz not null
);

-- What the per-operator registers of the earlier design hold beyond what
-- the rows counted is taken in as failures at their recorded moment, with
-- the rule of the time (10 within 10 minutes; a failure while locked
-- extends the lock), then the registers, their trigger and the column that
-- followed them go. Functions that made them are dropped by db/retired.sql.
do $$
declare
    c_limit  constant integer  := 10;
    c_window constant interval := interval '10 minutes';
    r        record;
    v_count  bigint;
    v_last   timestamptz;
    v_fails  timestamptz[];
    v_until  timestamptz;
    v_since  timestamptz;
    v_zone   text := (select c.zone from public.catalog_clock c);
begin
    if not exists (select 1 from pg_attribute where attrelid = 'public.operator_guard'::regclass
                                                and attname = 'seen' and not attisdropped) then
        return;
    end if;
    update public.operator_guard g set locked_since = g.locked_until - c_window
    where g.locked_until is not null and g.locked_since is null;
    for r in select g.mid, g.seen, m.mnum, m.mname,
                    to_regclass('public.' || quote_ident('operator_fails_' || g.mid)) as fails_reg,
                    to_regclass('public.' || quote_ident('operator_failed_at_' || g.mid)) as at_reg
             from public.operator_guard g join public.bx_manager m using (mid)
    loop
        continue when r.fails_reg is null or r.at_reg is null;
        v_count := coalesce(pg_sequence_last_value(r.fails_reg), 0);
        continue when v_count <= r.seen;
        v_last := to_timestamp(coalesce(pg_sequence_last_value(r.at_reg), 0));
        select g.fails, g.locked_until, g.locked_since into v_fails, v_until, v_since
        from public.operator_guard g where g.mid = r.mid;
        for i in 1 .. least(v_count - r.seen, c_limit + 1) loop
            if v_until > v_last then
                v_until := greatest(v_until, v_last + c_window);
            elsif (select count(*) from unnest(v_fails) f where f > v_last - c_window) + 1 >= c_limit then
                v_until := v_last + c_window;
                v_since := v_last;
                insert into public.wa_record (dts, mnum, types, doin, texts)
                values (to_char(v_last at time zone coalesce(v_zone, current_setting('TimeZone')), 'YYYY-MM-DD HH24:MI:SS'),
                        r.mnum, '人员信息', '密码错误锁定',
                        format('[%s]工号%s在10分钟内密码错误%s次,已锁定;最后一次错误10分钟后自动解锁',
                               r.mname, r.mnum, c_limit));
            end if;
            v_fails := (array(select f from unnest(v_fails || v_last) f order by f desc limit c_limit));
        end loop;
        update public.operator_guard g
        set fails = array(select f from unnest(v_fails) f order by f), locked_until = v_until, locked_since = v_since
        where g.mid = r.mid;
    end loop;
end
$$;

drop trigger if exists bx_manager_guard on bx_manager;

do $$
declare
    s record;
begin
    for s in select c.oid::regclass as reg from pg_class c
             where c.relkind = 'S' and c.relnamespace = 'public'::regnamespace
               and (c.relname ~ '^operator_fails_[0-9]+$' or c.relname ~ '^operator_failed_at_[0-9]+$')
    loop
        execute format('drop sequence %s', s.reg);
    end loop;
end
$$;

alter table operator_guard drop column if exists seen;
