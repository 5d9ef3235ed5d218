-- A binding (operator_session) is keyed by its backend: the process id and
-- the backend's start, as every lookup of a binding already reads it. Keyed
-- by the process id alone, a new backend that got the process id of one that
-- ended without closing could not bind while another session held the old
-- row (a binding elsewhere tidying it away in a transaction kept open): its
-- new row had to wait for that session's end. Now the old row is only
-- tidying, which skips rows others hold (db/functions/operator_session.sql).
do $$
declare
    v_key  text[];
    v_name name;
begin
    select array_agg(a.attname::text order by k.n), min(c.conname)
    into v_key, v_name
    from pg_constraint c
    cross join unnest(c.conkey) with ordinality k (attnum, n)
    join pg_attribute a on a.attrelid = c.conrelid and a.attnum = k.attnum
    where c.conrelid = 'public.operator_session'::regclass and c.contype = 'p';
    if v_key is distinct from array['pid', 'backend_start'] then
        if v_name is not null then
            execute format('alter table public.operator_session drop constraint %I', v_name);
        end if;
        alter table public.operator_session add primary key (pid, backend_start);
    end if;
end
$$;
