-- The catalog's own time zone: the one in which its clock is read as a wall
-- time ("yyyy-mm-dd hh:nn:ss"), its days begin and end, and every moment of
-- record and late-fee day is taken, whatever zone a session has set
-- (clock_now_text, arg_now, db/functions/00_args.sql).
--
-- Kept beside the clock's shift: only the owner writes catalog_clock (the
-- programs' role reads it). db/install writes the zone it is given
-- (QNW_TIMEZONE) and checks it; when it is given none the zone stays, and a
-- catalog made here starts in the zone the installer's session has, which
-- is the database server's own unless the installer set another.
alter table catalog_clock add column if not exists zone text;
update catalog_clock set zone = current_setting('TimeZone') where zone is null;
alter table catalog_clock alter column zone set not null;
