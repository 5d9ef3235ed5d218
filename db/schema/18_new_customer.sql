-- A customer added at a workstation starts where the catalog says, whatever
-- the workstation sent: at his start reading (lastnum = stnum, so his first
-- bill runs from it), with no billed day (lastdate empty), no balance
-- (umoneys 0) and no meter-change volume owed (changenum 0). Only the
-- catalog's functions move these afterwards.
--
-- The programs' role may not write those columns at all (db/grants.sql);
-- this trigger keeps the rule for any other login that is not the owner's.
-- The owner (db/install, the login server's restore, the catalog's
-- functions, which run as the owner) and superusers write rows as they are:
-- a restored or seeded customer keeps his history.
create or replace function customer_new_start() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if pg_has_role(current_user, (select c.relowner from pg_class c where c.oid = tg_relid), 'MEMBER') then
        return new;
    end if;
    new.lastnum := new.stnum;
    new.lastdate := '';
    new.umoneys := 0;
    new.changenum := 0;
    return new;
end
$$;

drop trigger if exists wa_user_new_start on wa_user;
create trigger wa_user_new_start before insert on wa_user
    for each row execute function customer_new_start();
