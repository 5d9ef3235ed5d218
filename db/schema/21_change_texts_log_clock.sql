-- Meter changes keep clean texts, and the operation log keeps the catalog's
-- time.
--
-- Meter changes (wa_chnum): the new and the old meter number and the
-- fitter's name have no blank at either end and no control character (C0,
-- DEL, C1, the Unicode line and paragraph separators), as the meter-change
-- dialog and change_watch give them. A trigger rather than a CHECK
-- constraint: billing and the undo of a payment update every open or carried
-- change (isover, bill_nid), and a CHECK would stop them on a row an older
-- catalog stored with such a text, for good, since no one at a desk can
-- correct a change. So the texts are checked when a row is inserted and when
-- one of them is changed. Rows already there that break the rule are named
-- in a WARNING, by their serial number, and stay as they are.
--
-- The operation log (wa_record): every row takes the catalog's clock as its
-- time (clock_now_text(), the catalog's wall clock in its own zone), whatever
-- time the writer sent and whatever zone its session has set; the texts stay
-- as sent. The owner's own sessions (db/install, the login server's restore,
-- superusers) write a calendar time as they give it, so a restored log keeps
-- its history; the catalog's functions run as the owner but in the caller's
-- session, so their rows are stamped too.

create or replace function change_texts_check() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    cntrl constant text := E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]';
begin
    if tg_op = 'UPDATE' and new.new_watchnum is not distinct from old.new_watchnum
       and new.old_watchnum is not distinct from old.old_watchnum
       and new.chname is not distinct from old.chname then
        return new;
    end if;
    if new.new_watchnum <> btrim(new.new_watchnum, ' ') or new.new_watchnum ~ cntrl
       or new.old_watchnum <> btrim(new.old_watchnum, ' ') or new.old_watchnum ~ cntrl
       or new.chname <> btrim(new.chname, ' ') or new.chname ~ cntrl then
        raise exception 'meter change texts with blanks at either end or control characters'
            using errcode = 'check_violation', table = 'wa_chnum', constraint = 'wa_chnum_texts';
    end if;
    return new;
end
$$;

set local client_min_messages = warning;
drop trigger if exists wa_chnum_texts on wa_chnum;
create trigger wa_chnum_texts before insert or update of new_watchnum, old_watchnum, chname on wa_chnum
    for each row execute function change_texts_check();

do $$
declare
    cntrl constant text := E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]';
    bad record;
begin
    for bad in select h.hid from wa_chnum h
               where h.new_watchnum <> btrim(h.new_watchnum, ' ') or h.new_watchnum ~ cntrl
                  or h.old_watchnum <> btrim(h.old_watchnum, ' ') or h.old_watchnum ~ cntrl
                  or h.chname <> btrim(h.chname, ' ') or h.chname ~ cntrl
               order by h.hid loop
        raise warning 'meter change hid=% of wa_chnum has a meter number or fitter with blanks at either end or control characters; kept as it is',
            bad.hid;
    end loop;
end
$$;

create or replace function record_stamp() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if pg_has_role(session_user, (select c.relowner from pg_class c where c.oid = tg_relid), 'MEMBER')
       and new.dts is not null and public.arg_time(new.dts) = new.dts then
        return new;
    end if;
    new.dts := public.clock_now_text();
    return new;
end
$$;

set local client_min_messages = warning;
drop trigger if exists wa_record_stamp on wa_record;
create trigger wa_record_stamp before insert on wa_record
    for each row execute function record_stamp();
