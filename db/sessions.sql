-- Sessions that hold what others wait for, described one per line for
-- db/sessions and db/install (run with psql -At, fields separated by the
-- unit separator 0x1f). psql variables:
--   catalog  the catalog's database name
--   owner    the owner role: a login that is no superuser reads the
--            sessions and the bindings as the owner (a member of the
--            programs' role, so it sees their statements)
--   mode     blockers  every session of the catalog that blocks another one
--            waiter    every session that blocks the session whose
--                      application_name is :app, and what blocks those in turn
--            pid       session :pid, when it is a client session of the
--                      catalog (and not this one)
--   app, pid as the mode needs them (empty otherwise)
-- Each row: process id, backend start, role, whether it waits for a lock
-- itself (t/f), the start of its transaction (empty when none), two lines
-- of text: who it is (operator bound to it by operator_session_open, client
-- address, since when its transaction runs, its state, whom it blocks) and
-- its last statement, cut to one line with control characters escaped (\n,
-- \t, \xNN, ...); last the moment of the listing (db/install runs the query
-- again and again with psql's \watch, and takes the last listing).
\set ON_ERROR_STOP 1
set client_min_messages = warning;
select rolsuper as qnw_super from pg_roles where rolname = current_user
\gset
\if :qnw_super
\else
set role :"owner";
\endif
select current_database() = :'catalog'
       and to_regclass('public.operator_session') is not null
       and to_regclass('public.bx_manager') is not null as qnw_ops
\gset
\if :qnw_ops
\set ops 'select s.pid, s.backend_start, m.mnum::text as mnum, m.mname::text as mname from public.operator_session s join public.bx_manager m on m.mid = s.mid'
\else
\set ops 'select null::integer as pid, null::timestamptz as backend_start, null::text as mnum, null::text as mname where false'
\endif

with recursive
waiter as (
    select w.pid from pg_stat_activity w
    where :'mode' = 'waiter' and w.application_name = :'app' and w.pid <> pg_backend_pid()
),
chain (pid, depth) as (
    select b, 1 from waiter w cross join lateral unnest(pg_blocking_pids(w.pid)) b
    union
    select b, c.depth + 1 from chain c cross join lateral unnest(pg_blocking_pids(c.pid)) b
    where c.depth < 8
),
chosen as (
    select pid from chain
    union
    select b from pg_stat_activity w cross join lateral unnest(pg_blocking_pids(w.pid)) b
    where :'mode' = 'blockers' and w.wait_event_type = 'Lock'
    union
    select a.pid from pg_stat_activity a
    where :'mode' = 'pid' and a.pid::text = :'pid' and a.datname = :'catalog'
      and a.backend_type = 'client backend' and a.pid <> pg_backend_pid()
)
select a.pid, a.backend_start::text, coalesce(a.usename::text, ''), a.wait_event_type is not distinct from 'Lock',
       coalesce(a.xact_start::text, ''),
       format('process %s: role %s%s, %s, from %s, %s, %s%s',
              a.pid, coalesce(a.usename::text, '-'),
              case when a.datname is distinct from :'catalog'
                   then format(' in database %s', coalesce(a.datname::text, '-')) else '' end,
              case when not :'qnw_ops'::boolean or a.datname is distinct from :'catalog' then 'operator not known'
                   when o.mnum is null then 'no operator bound'
                   else format('operator %s %s', esc.e[2], esc.e[3]) end,
              coalesce(host(a.client_addr), 'the local socket'),
              case when a.xact_start is null then 'no transaction open'
                   else format('in a transaction since %s (%s s)', to_char(a.xact_start, 'YYYY-MM-DD HH24:MI:SS'),
                               floor(extract(epoch from clock_timestamp() - a.xact_start))::bigint) end,
              case when a.wait_event_type = 'Lock' then 'itself waiting for a lock'
                   else coalesce(a.state, '-') end,
              coalesce(', blocks ' || (select string_agg(w.pid::text, ', ' order by w.pid)
                                       from pg_stat_activity w
                                       where w.wait_event_type = 'Lock' and a.pid = any(pg_blocking_pids(w.pid))), '')),
       'last statement: ' || esc.e[1] || case when length(a.query) > 160 then '…' else '' end,
       now()::text
from pg_stat_activity a
join (select distinct pid from chosen) c on c.pid = a.pid
left join (:ops) o on o.pid = a.pid and o.backend_start = a.backend_start
cross join lateral (
    -- The last statement (its first 160 characters), the operator's number
    -- and name, escaped: a backslash doubled, line breaks and tabs written
    -- \n, \r, \t, every other control character (C0, DEL, C1, the Unicode
    -- line and paragraph separators) as \xNN or \uNNNN.
    select array_agg(coalesce((select string_agg(case when x.c = E'\\' then E'\\\\'
                                                      when x.c = E'\n' then E'\\n'
                                                      when x.c = E'\r' then E'\\r'
                                                      when x.c = E'\t' then E'\\t'
                                                      when ascii(x.c) < 32 or ascii(x.c) between 127 and 159
                                                          then E'\\x' || lpad(to_hex(ascii(x.c)), 2, '0')
                                                      when ascii(x.c) in (8232, 8233) then E'\\u' || to_hex(ascii(x.c))
                                                      else x.c end, '' order by x.n)
                               from unnest(string_to_array(v.v, null)) with ordinality x (c, n)), '')
                     order by v.i) as e
    from unnest(array[left(coalesce(a.query, ''), 160), coalesce(o.mnum, ''), coalesce(o.mname, '')])
         with ordinality v (v, i)
) esc
order by a.xact_start nulls last, a.pid;
