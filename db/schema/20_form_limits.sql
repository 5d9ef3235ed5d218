-- What the reference, settings and customer forms restrict, kept by the
-- catalog too, whoever writes the rows:
--   price classes  price not negative, a number (numeric(14,2) keeps the
--                  forms' digits: at most twelve before the point, two
--                  after); minimum volume 0..10000000 (the column's own
--                  check); name given, no blanks at either end
--   surcharges     amount not negative, a number; kind 0 (per cubic metre)
--                  or 1 (fixed); state 0 or 1; name as for price classes
--   late-fee rule  switch 0 or 1; kind 0..2; value not negative, a number;
--                  day 1..31
--   streets, meter readers   name given, no blanks at either end
--   basic settings settlement month 0..11, day 0..31, digit count 0..7,
--                  customer-number prefix of at most three letters
--   customers      a price class always (the foreign key of 02_reference.sql
--                  keeps it one that exists and keeps a class in use from
--                  being deleted, as the forms refuse it); customer and
--                  meter numbers without blanks at either end and without
--                  control characters, the customer number not empty
--
-- An older catalog may already hold rows that break these rules. The
-- constraints are added without checking the rows there (NOT VALID): the
-- upgrade goes through, every row written from now on is checked (a legacy
-- row too, as soon as it is changed), and a WARNING names each row that
-- breaks a rule, by table and key, so that it can be corrected at the desk.
-- A rule that no row breaks is validated at once.

-- The rules, one row each: table, constraint, key column, expression.
-- Control characters are C0, DEL, C1 and the Unicode line and paragraph
-- separators, which no edit of the forms takes; the pattern is an E'' text,
-- read the same whatever standard_conforming_strings says.
do $$
declare
    cntrl constant text := quote_literal(E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]');
    limits text[];
    i integer;
    l record;
    bad record;
    clean boolean;
begin
    limits := array[
        ['bx_type',   'bx_type_tmoney_sign',     'tid',     'tmoney >= 0 and tmoney <> ''NaN'''],
        ['bx_type',   'bx_type_tname_form',      'tid',     'tname <> '''' and tname = btrim(tname, '' '')'],
        ['bx_other',  'bx_other_omoney_sign',    'oid',     'omoney >= 0 and omoney <> ''NaN'''],
        ['bx_other',  'bx_other_otype_values',   'oid',     'otype in (0, 1)'],
        ['bx_other',  'bx_other_isuse_values',   'oid',     'isuse in (0, 1)'],
        ['bx_other',  'bx_other_oname_form',     'oid',     'oname <> '''' and oname = btrim(oname, '' '')'],
        ['bx_znj',    'bx_znj_zisuse_values',    'zid',     'zisuse in (0, 1)'],
        ['bx_znj',    'bx_znj_ztype_range',      'zid',     'ztype between 0 and 2'],
        ['bx_znj',    'bx_znj_zmoney_sign',      'zid',     'zmoney >= 0 and zmoney <> ''NaN'''],
        ['bx_znj',    'bx_znj_zdate_range',      'zid',     'zdate between 1 and 31'],
        ['bx_street', 'bx_street_sname_form',    'sid',     'sname <> '''' and sname = btrim(sname, '' '')'],
        ['bx_worker', 'bx_worker_wname_form',    'wid',     'wname <> '''' and wname = btrim(wname, '' '')'],
        ['bx_setup',  'bx_setup_monset_range',   'sid',     'monset between 0 and 11'],
        ['bx_setup',  'bx_setup_dateset_range',  'sid',     'dateset between 0 and 31'],
        ['bx_setup',  'bx_setup_bk1_range',      'sid',     'bk1 between 0 and 7'],
        ['bx_setup',  'bx_setup_userzt_letters', 'sid',     'btrim(userzt, '' '') ~ ''^[A-Za-z]{0,3}$'''],
        ['wa_user',   'wa_user_type0_given',     'usernum', 'type0 is not null'],
        ['wa_user',   'wa_user_usernum_form',    'usernum',
                      'usernum <> '''' and usernum = btrim(usernum, '' '') and usernum !~ ' || cntrl],
        ['wa_user',   'wa_user_watchnum_form',   'usernum',
                      'watchnum = btrim(watchnum, '' '') and watchnum !~ ' || cntrl]];
    for i in 1 .. array_length(limits, 1) loop
        select limits[i][1] as tbl, limits[i][2] as con, limits[i][3] as key, limits[i][4] as expr into l;
        -- The rows that break the rule (a null breaks it too: the forms
        -- never leave these columns empty).
        clean := true;
        for bad in execute format('select %I::text as k from %I where not coalesce((%s), false) order by 1',
                                  l.key, l.tbl, l.expr) loop
            raise warning 'form limit %: row %=% of % breaks it; correct it before it is next saved',
                l.con, l.key, bad.k, l.tbl;
            clean := false;
        end loop;
        if not exists (select 1 from pg_constraint c where c.conrelid = l.tbl::regclass and c.conname = l.con) then
            execute format('alter table %I add constraint %I check (%s) not valid', l.tbl, l.con, l.expr);
            -- No row breaks it: the constraint holds for the whole table.
            if clean then
                execute format('alter table %I validate constraint %I', l.tbl, l.con);
            end if;
        end if;
    end loop;
    -- A catalog whose customers lost the foreign key to the price classes
    -- gets it back, again without checking the rows there.
    if not exists (select 1 from pg_constraint c
                   where c.conrelid = 'wa_user'::regclass and c.contype = 'f'
                     and c.confrelid = 'bx_type'::regclass) then
        for bad in select u.usernum::text as k from wa_user u
                   where u.type0 is not null and not exists (select 1 from bx_type t where t.tid = u.type0)
                   order by 1 loop
            raise warning 'form limit wa_user_type0_fkey: row usernum=% of wa_user names no price class', bad.k;
        end loop;
        alter table wa_user add constraint wa_user_type0_fkey foreign key (type0) references bx_type (tid) not valid;
    end if;
end
$$;
