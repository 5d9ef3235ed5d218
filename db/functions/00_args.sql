-- Argument texts as the workstations send them: whole numbers, record ids
-- and amounts, days and times read by the calendar, and the catalog's own
-- clock. Every function of the catalog reads its arguments with these, so a
-- text such as "12.345", "2026-02-30" or "0000-01-01 10:00:00" is refused
-- the same way everywhere, and a moment of record can only be "now".
--
-- Each answers the value (a day or a time in its canonical text, ASCII
-- blanks around dropped) or null; the caller turns null into its own
-- refusal text.
--
-- clock_set writes the catalog's clock shift; it is the owner's alone (the
-- programs' role may not execute it), so no operator is bound there: no
-- session_has_right check applies to an owner's statement. The catalog's
-- time zone is written by db/install alone.

-- The parsers up to arg_time are plain expressions (no search_path of their
-- own, no FROM) so that the planner writes them into the statement that
-- calls them: a money function calls them several times, and a call of an
-- SQL function that cannot be inlined is planned anew each time. Every name
-- in them is qualified or built in; a CASE keeps the casts from texts that
-- failed the pattern. A sign is read where the pattern allows one: the
-- caller judges the range.
--
-- A plain expression is read in the calling session, under its settings.
-- A backslash in a plain '...' text means one thing with
-- standard_conforming_strings on and another with it off (the "\." of a
-- pattern becomes "any character"), and every session of the programs'
-- login may set it: so no function of the catalog writes one. Tabs and line
-- ends are written in E'...' texts, which read the same under any setting,
-- and a dot in a pattern is "[.]".

-- A whole number written in decimal, at most 15 digits (ASCII blanks around
-- allowed), or null.
create or replace function arg_int(t text) returns bigint
language sql immutable parallel safe
as $$
    select case when t ~ E'^[ \t\r\n]*-?[0-9]{1,15}[ \t\r\n]*$' then btrim(t, E' \t\r\n')::bigint end
$$;

-- A record id: a whole number (as arg_int) from 1 to 2147483647, or null.
create or replace function arg_id(t text) returns integer
language sql immutable parallel safe
as $$
    select case when public.arg_int(t) between 1 and 2147483647 then public.arg_int(t)::integer end
$$;

-- An amount with at most two decimals that numeric(14,2) holds ("   12.30",
-- "2.5"), or null. No exponents, no NaN, no infinity.
create or replace function arg_money(t text) returns numeric
language sql immutable parallel safe
as $$
    select case when t ~ E'^[ \t\r\n]*-?[0-9]{1,12}([.][0-9]{1,2})?[ \t\r\n]*$' then btrim(t, E' \t\r\n')::numeric end
$$;

-- A day written exactly "yyyy-mm-dd" that is a day of the calendar, or null.
-- The catalog's one check of the calendar (arg_time reads a time's day with
-- it).
create or replace function arg_day(t text) returns text
language sql immutable parallel safe
as $$
    select case
        when btrim(t, E' \t\r\n') ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$'
             and left(btrim(t, E' \t\r\n'), 4) <> '0000' then
            case when substr(btrim(t, E' \t\r\n'), 9, 2)::integer
                      <= extract(day from make_date(substr(btrim(t, E' \t\r\n'), 1, 4)::integer,
                                                    substr(btrim(t, E' \t\r\n'), 6, 2)::integer, 1)
                                          + interval '1 month - 1 day')::integer
                 then btrim(t, E' \t\r\n') end
        end
$$;

-- A time written exactly "yyyy-mm-dd hh:nn:ss" whose day is a day of the
-- calendar, or null.
create or replace function arg_time(t text) returns text
language sql immutable parallel safe
as $$
    select case
        when btrim(t, E' \t\r\n') ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$' then
            case when public.arg_day(left(btrim(t, E' \t\r\n'), 10)) is not null then btrim(t, E' \t\r\n') end
        end
$$;

-- The catalog's clock: the database server's clock moved by the owner's
-- shift (catalog_clock, db/schema/13_money_guards.sql; 0 in service), as an
-- instant. Every moment of record and every "now" of the catalog is read
-- from it, as a wall time in the catalog's own zone (clock_now_text).
--
-- PL/pgSQL with a search_path of its own: it is called both from the
-- workstations' sessions and from inside the catalog's functions, and a
-- PL/pgSQL function that ran under changing search paths would have its
-- statement analyzed anew at every change.
create or replace function clock_now() returns timestamptz
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return clock_timestamp() + coalesce((select c.shift from public.catalog_clock c), interval '0');
end
$$;

-- The catalog's own time zone (catalog_clock.zone, db/schema/17_catalog_zone.sql),
-- which db/install sets and checks; the session's TimeZone setting plays no
-- part in the catalog's clock.
create or replace function clock_zone() returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return (select c.zone from public.catalog_clock c);
end
$$;

-- The catalog's clock as the workstations write times: its wall time in the
-- catalog's zone, the same in every session whatever zone the session has
-- set. A day of record is its first ten characters.
--
-- A plain expression (no search_path of its own) that the planner writes
-- into the statement that calls it.
create or replace function clock_now_text() returns text
language sql volatile
as $$
    select to_char(public.clock_now() at time zone public.clock_zone(), 'YYYY-MM-DD HH24:MI:SS')
$$;

-- Sets the catalog's clock so that it reads p_time ("yyyy-mm-dd hh:nn:ss", a
-- wall time in the catalog's zone) now and runs on from there; null puts it
-- back on the server's clock. Answers the clock as it now reads. For the
-- owner only: the programs' role may neither call it nor write catalog_clock.
create or replace function clock_set(p_time text) returns text
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v text := public.arg_time(p_time);
begin
    if p_time is not null and v is null then
        raise exception 'clock_set: % is no time of the calendar', p_time;
    end if;
    update public.catalog_clock c
    set shift = case when v is null then interval '0'
                     else (v::timestamp at time zone c.zone) - clock_timestamp() end;
    return public.clock_now_text();
end
$$;
revoke all on function clock_set(text) from public;

-- How far a sent moment of record may be from the catalog's clock.
create or replace function clock_tolerance() returns interval
language sql immutable parallel safe
as $$ select interval '5 minutes' $$;

-- A calendar time (as arg_time) no more than clock_tolerance() from the
-- catalog's clock (its wall time in the catalog's zone), or null. The moment
-- a payment, deposit, deduction, refund or correction is recorded is the
-- catalog's, not a day the workstation chose.
create or replace function arg_now(t text) returns text
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v text := public.arg_time(t);
begin
    if v is null then
        return null;
    end if;
    if abs(extract(epoch from (v::timestamp - (public.clock_now() at time zone public.clock_zone()))))
           > extract(epoch from public.clock_tolerance()) then
        return null;
    end if;
    return v;
end
$$;

-- The refusal of a sent moment of record that is a calendar time but too far
-- from the catalog's clock.
create or replace function clock_mismatch_text() returns text
language sql immutable parallel safe
as $$ select '收费时间与服务器时间不符,请重新查询!'::text $$;

-- The refusal of a sent moment of record, or null when it is a calendar time
-- within clock_tolerance() of the catalog's clock: p_malformed when it is no
-- time of the calendar, clock_mismatch_text() when it is one but too far
-- from the clock.
create or replace function arg_now_refusal(t text, p_malformed text) returns text
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if public.arg_time(t) is null then
        return p_malformed;
    end if;
    if public.arg_now(t) is null then
        return public.clock_mismatch_text();
    end if;
    return null;
end
$$;
