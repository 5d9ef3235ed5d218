-- What the programs' login role (psql variable app) may do in the catalog.
-- db/install runs this as the owner after every schema and function file, so
-- it is the one list of the role's privileges: everything is revoked first
-- and granted again from here.
--
-- The role reads every table but the operators' password digests; it writes
-- only the tables its dialogs edit. Bills, payments and balances are written
-- through the catalog's functions alone (security definer, owned by the
-- owner); the role reads them.

revoke all on all tables in schema public from :"app";
revoke all on all sequences in schema public from :"app";
revoke all on all functions in schema public from public, :"app";
grant usage on schema public to :"app";
-- No temporary objects: a temporary table of the role's would be searched
-- before the catalog's own tables by any function whose path did not name
-- pg_temp last (every function of the catalog names it last as well).
select format('revoke temporary on database %I from public, %I', current_database(), :'app')
\gexec

grant select on all tables in schema public to :"app";
revoke select on qnw_schema from :"app";

-- Operators: every column but mpass may be read; passwords are compared only
-- inside the catalog. Operators are written only through the catalog's
-- functions (db/functions/operators.sql, operator_auth.sql).
revoke select on bx_manager from :"app";
select format('grant select (%s) on bx_manager to %I',
              string_agg(quote_ident(attname), ', ' order by attnum), :'app')
from pg_attribute
where attrelid = 'bx_manager'::regclass and attnum > 0 and not attisdropped and attname <> 'mpass'
\gexec

-- Reference lists and settings edited at the workstations.
grant insert, update, delete on bx_street, bx_worker, bx_type, bx_other to :"app";
grant insert, update on bx_setup, bx_znj to :"app";
-- The operation log is only ever added to.
grant insert on wa_record to :"app";
-- The client release the administrator uploads or clears.
grant insert, update, delete on bx_soft to :"app";
-- Customers are registered and edited at the workstations, but the balance
-- (umoneys), the meter-change carry (changenum), the last billed day
-- (lastdate) and the last reading (lastnum) move only through the catalog's
-- functions: a new customer starts at his start reading with none of them
-- (the trigger of db/schema/18_new_customer.sql sets them at insert); an
-- edited start reading goes through customer_start_reading, which moves the
-- last reading with it while no reading has; deleting goes through del_user.
grant insert (usernum, username, mynum, homenum, tel, homework, watchnum, stnum, type0,
              streetid, workerid, type1, dates, bank, banknum, carnum, isuse, usbank, texts)
    on wa_user to :"app";
grant update (username, mynum, homenum, tel, homework, watchnum, type0,
              streetid, workerid, type1, dates, bank, banknum, carnum, isuse, usbank, texts)
    on wa_user to :"app";
select format('grant usage on sequence %s to %I', pg_get_serial_sequence('wa_user', 'uid'), :'app')
\gexec

-- Ids of the rows the role inserts.
select format('grant usage on sequence %s to %I', s, :'app')
from (select pg_get_serial_sequence(c.oid::regclass::text, a.attname) as s
      from pg_class c
      join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
      where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'
        and has_table_privilege(:'app', c.oid, 'insert')) q
where s is not null
\gexec

grant execute on all functions in schema public to :"app";
-- Trigger functions run only as their triggers: the new customer's start,
-- the meter change's texts, the log row's time.
select format('revoke execute on function %s from %I', to_regprocedure(f), :'app')
from unnest(array['customer_new_start()', 'change_texts_check()', 'record_stamp()']) f
where to_regprocedure(f) is not null
\gexec
-- So does every other trigger function (the form limits' among them).
select format('revoke execute on function %s from %I', p.oid::regprocedure, :'app')
from pg_proc p
where p.pronamespace = 'public'::regnamespace and p.prorettype = 'trigger'::regtype
\gexec

-- Counter charging. The bill-settling helpers and the body of the counter
-- functions write the ledger for the functions that call them; the role
-- calls only those (windows_money, win_and_kf_money, get_money_*). Named one
-- by one; a catalog that does not have them yet has nothing to revoke.
select format('revoke execute on function %s from %I', to_regprocedure(f), :'app')
from unnest(array['settle_bills(text, text, bigint)',
                  'settle_totals(text, text, bigint)',
                  'settle_check(text, text, bigint, bigint, bigint, numeric, numeric, numeric, numeric)',
                  'settle_move(text, bigint, bigint, integer, bigint)',
                  'counter_charge(boolean, text, text, text, text, text, text, text, text, text, text, text, text, '
                  'text, text, text, text, text)']) f
where to_regprocedure(f) is not null
\gexec

-- Imported reading sheets: each workstation stages a workbook's rows under
-- its own key, clears them and reads them back; the check and the storing
-- (which set cks and write wa_wnum) are the catalog's functions. Granted
-- where the staging table is there (these grants also run on a catalog
-- whose schema files stop earlier).
select format('grant select, insert, delete on %s to %I', c.oid::regclass, :'app'),
       format('grant usage on sequence %s to %I', pg_get_serial_sequence(c.oid::regclass::text, 'tid'), :'app')
from pg_class c
where c.oid = to_regclass('public.tmp_wnum')
\gexec

-- Office tools: each operator's sticky notes and notebook, and the shared
-- address book with its photos, kept from the workstations. (Granted table
-- by table where the table exists: an installer of an older catalog runs
-- this list too.)
select format('grant insert, update, delete on %I to %I', t, :'app')
from unnest(array['oa_fastbook', 'oa_remember', 'oa_maninfo']) as t
where to_regclass(t) is not null
\gexec
select format('grant usage on sequence %s to %I', pg_get_serial_sequence(t, 'mid'), :'app')
from unnest(array['oa_remember', 'oa_maninfo']) as t
where to_regclass(t) is not null
\gexec

-- ---- records, corrections and refunds ----------------------------------------
-- The payment dialog's amount received and invoice go through up_wmoney like
-- every other change of a payment: the programs' role writes no ledger
-- table. The row-level policies that once limited a direct write to wa_mx
-- are gone (db/schema/13_money_guards.sql); dropped here too, so that no
-- older grants file's policy survives a run of this one.
set local client_min_messages = warning;
-- (Only when they are there: a drop takes an ACCESS EXCLUSIVE lock on the
-- table even when there is nothing to drop.)
select format('drop policy %I on wa_mx', p.polname)
from pg_policy p
where p.polrelid = to_regclass('wa_mx') and p.polname in ('wa_mx_read', 'wa_mx_counter_edit')
order by p.polname
\gexec
-- The undo's inner steps are reached only through exit_wmoney and exit_inmoney,
-- the deposit's lock and check only through up_inmoney and del_inmoney, the
-- corrections' log row only through the corrections.
select format('revoke execute on function %s from %I', f, :'app')
from unnest(array['records_undo_payment(integer, text, text, text, text)',
                  'records_undo_refusal(wa_mx, text, text, text, text, numeric)',
                  'records_lock_payment(integer)',
                  'records_lock_deposit(integer, text, numeric)',
                  'records_log(text, text, text, text)',
                  'records_refund_payment(integer, bigint, text, text, text, text, numeric)']) f
where case when to_regclass('wa_mx') is null then false else to_regprocedure(f) is not null end
\gexec

-- Special-case charging and the bank withholding file. The role calls
-- ts_money, bank_export_line and bank_settle_line; it reads bank_line and
-- writes it only through those two. The surcharge total and the form
-- ts_money checks the sent detail with are internal. (Only where the
-- function is installed: an installer of an older catalog runs this file
-- too.)
select format('revoke execute on function %s from %I', f, :'app')
from (values ('special_surcharge_total(text, bigint)'), ('special_detail_ok(text, text)')) v (f)
where to_regprocedure(f) is not null
\gexec

-- ---- the operator at the desk ----------------------------------------------
-- Every write needs the operator bound to the session (operator_session_open)
-- to hold the right the rights map operator_rights names for it
-- (db/functions/operator_rights.sql): the catalog's functions ask
-- session_refusal() first; the tables the role writes directly are limited by
-- the row policies made here from the map. The owner owns the tables and is
-- not subject to their policies (they are not forced): the catalog's
-- functions, which run as the owner, write every row. (Only where the map is
-- there: an installer of an older catalog runs this file too.)
set local client_min_messages = warning;
select to_regclass('operator_rights') is not null and to_regclass('operator_session') is not null as desk
\gset
\if :desk
-- The bindings are the owner's alone.
revoke all on operator_session from :"app";
-- Helpers that only the catalog's functions call.
select format('revoke execute on function %s from %I', to_regprocedure(f), :'app')
from unnest(array['session_backend_start()', 'session_mid()', 'operators_lock_administrators()',
                  'operators_log(text, text)', 'readings_bill_items(jsonb, text, text, text, text)']) f
where to_regprocedure(f) is not null
\gexec
-- The policies made here are named desk_*, made from the map. Making or
-- dropping a policy and enabling row security take an ACCESS EXCLUSIVE lock
-- on the table, which every workstation reading it would queue behind: so
-- the policies the map asks for are made first on stand-ins (temporary
-- tables with the columns the policies name, of the same types) and read
-- back as PostgreSQL writes them, and only a table's policy that differs
-- from its stand-in's (or that the map no longer asks for) is dropped and
-- made again; row security is enabled only where it is off.
select format('create temporary table %I (%s) on commit drop', 'qnw_want_' || t.object,
              coalesce(string_agg(format('%I %s', a.attname, format_type(a.atttypid, a.atttypmod))
                                  || case when a.attcollation <> ty.typcollation
                                          then ' collate ' || (select quote_ident(n.nspname) || '.' || quote_ident(c.collname)
                                                               from pg_collation c join pg_namespace n on n.oid = c.collnamespace
                                                               where c.oid = a.attcollation)
                                          else '' end, ', ' order by a.attnum) filter (where a.attname is not null), ''))
from (select distinct object from operator_rights where action <> 'execute') t
left join (select distinct object, own_column from operator_rights where own_column is not null) oc on oc.object = t.object
left join pg_attribute a on a.attrelid = to_regclass(t.object) and a.attname = oc.own_column and not a.attisdropped
left join pg_type ty on ty.oid = a.atttypid
where to_regclass(t.object) is not null
group by t.object
\gexec
-- A table that no other policy limits: every row is read and written as the
-- grants allow, within the restrictive policies below.
select format('create policy desk_rows on %I to %I using (true) with check (true)', 'qnw_want_' || object, :'app')
from (select distinct object from operator_rights where action <> 'execute') t
where to_regclass(object) is not null
  and not exists (select 1 from pg_policies p where p.schemaname = 'public' and p.tablename = t.object
                                                and p.policyname not like 'desk\_%')
\gexec
-- One restrictive policy per table and action: the bound operator may (an
-- error with the refusal text otherwise), and the rows carry his number
-- where the map says so. The checks are sub-selects, run once a statement.
select format('create policy %I on %I as restrictive for %s to %I %s', 'desk_' || action, 'qnw_want_' || object,
              action, :'app',
              case action when 'insert' then format('with check (%s)', cond)
                          when 'update' then format('using (%s) with check (%s)', cond, cond)
                          else format('using (%s)', cond) end)
from (select object, action,
             format('(select session_write_allowed(%L, %L))', object, action)
             || coalesce(' and ' || string_agg(distinct format('%I = (select session_operator())', own_column),
                                               ' and ') filter (where own_column is not null), '') as cond
      from operator_rights
      where action <> 'execute'
      group by object, action) r
where to_regclass(object) is not null
\gexec
-- Each policy as PostgreSQL reads it back: the tables' own desk_* policies
-- and the stand-ins', by the table they are for.
create temporary view qnw_policy_have as
select c.relname::text as object, p.polname::text as name, p.polpermissive as permissive, p.polcmd as cmd,
       array(select case when r = 0 then 'public' else (select quote_ident(a.rolname) from pg_roles a where a.oid = r) end
             from unnest(p.polroles) r order by 1) as roles,
       pg_get_expr(p.polqual, p.polrelid) as qual, pg_get_expr(p.polwithcheck, p.polrelid) as with_check
from pg_policy p
join pg_class c on c.oid = p.polrelid
where c.relnamespace = 'public'::regnamespace and p.polname like 'desk\_%';
create temporary view qnw_policy_want as
select substr(c.relname, length('qnw_want_') + 1) as object, p.polname::text as name, p.polpermissive as permissive,
       p.polcmd as cmd, array(select case when r = 0 then 'public' else (select quote_ident(a.rolname) from pg_roles a where a.oid = r) end
             from unnest(p.polroles) r order by 1) as roles,
       pg_get_expr(p.polqual, p.polrelid) as qual, pg_get_expr(p.polwithcheck, p.polrelid) as with_check
from pg_policy p
join pg_class c on c.oid = p.polrelid
where c.relnamespace = pg_my_temp_schema() and c.relname like 'qnw\_want\_%';
-- What differs: dropped, then made on the table as on its stand-in.
create temporary table qnw_policy_change on commit drop as
select coalesce(h.object, w.object) as object, coalesce(h.name, w.name) as name,
       h.name is not null as have, w.name is not null as want
from qnw_policy_have h
full join qnw_policy_want w on w.object = h.object and w.name = h.name
where h.name is null or w.name is null
   or (h.permissive, h.cmd, h.roles, h.qual, h.with_check)
      is distinct from (w.permissive, w.cmd, w.roles, w.qual, w.with_check);
select format('drop policy %I on %I', name, object)
from qnw_policy_change
where have
order by object, name
\gexec
select format('create policy %I on %I%s%s to %s%s%s', w.name, w.object,
              case when w.permissive then '' else ' as restrictive' end,
              case w.cmd when 'r' then ' for select' when 'a' then ' for insert' when 'w' then ' for update'
                         when 'd' then ' for delete' else '' end,
              array_to_string(w.roles, ', '),
              coalesce(' using (' || w.qual || ')', ''), coalesce(' with check (' || w.with_check || ')', ''))
from qnw_policy_change c
join qnw_policy_want w on w.object = c.object and w.name = c.name
order by w.object, w.name
\gexec
drop view qnw_policy_have, qnw_policy_want;
select format('alter table %I enable row level security', object)
from (select distinct object from operator_rights where action <> 'execute') t
join pg_class c on c.oid = to_regclass(t.object)
where not c.relrowsecurity
\gexec
-- Failed password checks (db/schema/19_password_guard.sql, 22_guard_buckets.sql):
-- the counts, the resets and the buckets' registers (sequences, revoked with
-- all sequences above) are the owner's alone; the check itself is reached
-- only through operator_login_ok, operator_session_open and
-- operator_set_password.
select format('revoke all on %s from %I', to_regclass(t), :'app')
from unnest(array['operator_guard', 'operator_guard_bucket', 'operator_guard_reset']) t
where to_regclass(t) is not null
\gexec
select format('revoke execute on function %s from %I', to_regprocedure(f), :'app')
from unnest(array['operator_check(text, text, text)', 'operator_guard_step(timestamptz[], timestamptz, '
                  'timestamptz, timestamptz, bigint, timestamptz[])',
                  'operator_guard_refused(timestamptz[], timestamptz, timestamptz, timestamptz[], timestamptz, '
                  'timestamptz, timestamptz, timestamptz)',
                  'operator_guard_refuses(timestamptz, timestamptz, timestamptz[], timestamptz, timestamptz)',
                  'operator_guard_cleared(timestamptz[], timestamptz, timestamptz, timestamptz)',
                  'operator_guard_clear(integer)', 'operator_guard_log(integer, timestamptz, text)']) f
where to_regprocedure(f) is not null
\gexec
\endif
-- The catalog's clock is set by the owner alone (clock_set writes
-- catalog_clock, which the role only reads); the answer to a repeated
-- deposit request is inmoney's own step.
select format('revoke execute on function %s from %I', f, :'app')
from unnest(array['clock_set(text)', 'prepaid_repeat(deposit_request, text, numeric)']) f
where case when to_regclass('deposit_request') is null then false else to_regprocedure(f) is not null end
\gexec

-- Large objects: nothing of the programs stores one, and PostgreSQL lets
-- every login create them (lo_create and lo_from_bytea are executable by
-- PUBLIC), filling the catalog's storage where no table shows it. Creating
-- one is left to the owner. Ending and cancelling sessions: PostgreSQL lets
-- every login end or cancel every other session of its own role
-- (pg_terminate_backend, pg_cancel_backend are executable by PUBLIC), and
-- every workstation has the same login; in the catalog only the owner keeps
-- them (the login server's restore runs them as the owner, from the
-- maintenance database). The functions belong to the system, so only a
-- superuser can change who runs them: done when the installer's login is
-- one (it then acts as itself for these lines and as the owner again after),
-- else a WARNING says what is left open.
select current_user as catalog_owner, rolsuper as installer_super
from pg_roles where rolname = session_user
\gset
\if :installer_super
reset role;
select format('revoke execute on function %s from public, %I', f, :'app'),
       format('grant execute on function %s to %I', f, :'catalog_owner')
from unnest(array['lo_creat(integer)', 'lo_create(oid)', 'lo_from_bytea(oid, bytea)',
                  'pg_terminate_backend(integer, bigint)', 'pg_cancel_backend(integer)']) f
\gexec
-- Importing a server file into one stays the superuser's alone, as
-- PostgreSQL has it.
select format('revoke execute on function %s from public, %I', f, :'app')
from unnest(array['lo_import(text)', 'lo_import(text, oid)']) f
\gexec
set role :"catalog_owner";
\else
do $$ begin raise warning 'not run by a superuser: every login may still create large objects in this catalog, and end or cancel every other session of its own login (pg_terminate_backend, pg_cancel_backend)'; end $$;
\endif
