-- Rows an older catalog took and today's rules refuse: the upgrade names
-- them, and none of them stops reading, billing, charging, deductions or a
-- batch.
--
-- 1. The form limits (20_form_limits.sql) become triggers that check the
--    columns a write gives a new value. As CHECK constraints added NOT
--    VALID they were checked again on every update of an old row, whatever
--    column changed: billing (lastnum, lastdate), a deposit or a charge
--    (umoneys) of a customer whose number an older catalog stored with a
--    control character failed with a raw error, for good, since no one at a
--    desk changes a customer number. Now a value is checked when it is
--    written: every column of a new row, and on an update each limited
--    column whose value changes, refused as the constraint refused it
--    (check_violation, same message, the constraint's name). A value an old
--    row keeps is no one's new value. Every catalog gets the triggers, so an
--    upgraded catalog and a new one behave alike; a WARNING names each row
--    that breaks a limit, by table and key, with what the desk can do.
--
-- 2. A meter change dated after the upgrade's day (an older catalog took any
--    day): every later reading of the customer was refused as dated before
--    the change, and billing took each of his sheets for a reading of the
--    old meter. Its day becomes the upgrade's day (the catalog's today); the
--    day it had is kept in the operation log (wa_record, 抄表管理 /
--    更正换表日期), and a WARNING names it. change_watch refuses a day after
--    today, so no such change is made again.
--
-- 3. Unpaid bills with a unit price, surcharge or late-fee value below zero:
--    the counter, deductions and the bank file refuse them, and with them
--    the customer's later bills (a charge settles every bill up to the
--    largest listed). They are collected one at a time in 特殊情况收费 with
--    corrected figures (ts_money takes the figures the operator settles, not
--    the bill's); a WARNING names each, and the refusal says so too
--    (negative_bill_text, db/functions/settle.sql).

-- Each limit is the expression of its former constraint over NEW, refused
-- only when false (a null passes, as it passed the CHECK); the first limit
-- broken is named as the constraint named it. A column counts as written
-- when the row is new or its value changes.
create or replace function wa_user_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    cntrl constant text := E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]';
    ins constant boolean := tg_op = 'INSERT';
    con text;
begin
    if (ins or new.type0 is distinct from old.type0) and not coalesce(new.type0 is not null, true) then
        con := 'wa_user_type0_given';
    elsif (ins or new.usernum is distinct from old.usernum)
          and not coalesce(new.usernum <> '' and new.usernum = btrim(new.usernum, ' ') and new.usernum !~ cntrl, true) then
        con := 'wa_user_usernum_form';
    elsif (ins or new.watchnum is distinct from old.watchnum)
          and not coalesce(new.watchnum = btrim(new.watchnum, ' ') and new.watchnum !~ cntrl, true) then
        con := 'wa_user_watchnum_form';
    end if;
    if con is not null then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, con
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name, constraint = con;
    end if;
    return new;
end
$$;

create or replace function bx_type_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    ins constant boolean := tg_op = 'INSERT';
    con text;
begin
    if (ins or new.tmoney is distinct from old.tmoney) and not coalesce(new.tmoney >= 0 and new.tmoney <> 'NaN', true) then
        con := 'bx_type_tmoney_sign';
    elsif (ins or new.tname is distinct from old.tname)
          and not coalesce(new.tname <> '' and new.tname = btrim(new.tname, ' '), true) then
        con := 'bx_type_tname_form';
    end if;
    if con is not null then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, con
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name, constraint = con;
    end if;
    return new;
end
$$;

create or replace function bx_other_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    ins constant boolean := tg_op = 'INSERT';
    con text;
begin
    if (ins or new.omoney is distinct from old.omoney) and not coalesce(new.omoney >= 0 and new.omoney <> 'NaN', true) then
        con := 'bx_other_omoney_sign';
    elsif (ins or new.otype is distinct from old.otype) and not coalesce(new.otype in (0, 1), true) then
        con := 'bx_other_otype_values';
    elsif (ins or new.isuse is distinct from old.isuse) and not coalesce(new.isuse in (0, 1), true) then
        con := 'bx_other_isuse_values';
    elsif (ins or new.oname is distinct from old.oname)
          and not coalesce(new.oname <> '' and new.oname = btrim(new.oname, ' '), true) then
        con := 'bx_other_oname_form';
    end if;
    if con is not null then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, con
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name, constraint = con;
    end if;
    return new;
end
$$;

create or replace function bx_znj_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    ins constant boolean := tg_op = 'INSERT';
    con text;
begin
    if (ins or new.zisuse is distinct from old.zisuse) and not coalesce(new.zisuse in (0, 1), true) then
        con := 'bx_znj_zisuse_values';
    elsif (ins or new.ztype is distinct from old.ztype) and not coalesce(new.ztype between 0 and 2, true) then
        con := 'bx_znj_ztype_range';
    elsif (ins or new.zmoney is distinct from old.zmoney) and not coalesce(new.zmoney >= 0 and new.zmoney <> 'NaN', true) then
        con := 'bx_znj_zmoney_sign';
    elsif (ins or new.zdate is distinct from old.zdate) and not coalesce(new.zdate between 1 and 31, true) then
        con := 'bx_znj_zdate_range';
    end if;
    if con is not null then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, con
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name, constraint = con;
    end if;
    return new;
end
$$;

create or replace function bx_street_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if (tg_op = 'INSERT' or new.sname is distinct from old.sname)
       and not coalesce(new.sname <> '' and new.sname = btrim(new.sname, ' '), true) then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, 'bx_street_sname_form'
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name,
                  constraint = 'bx_street_sname_form';
    end if;
    return new;
end
$$;

create or replace function bx_worker_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if (tg_op = 'INSERT' or new.wname is distinct from old.wname)
       and not coalesce(new.wname <> '' and new.wname = btrim(new.wname, ' '), true) then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, 'bx_worker_wname_form'
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name,
                  constraint = 'bx_worker_wname_form';
    end if;
    return new;
end
$$;

create or replace function bx_setup_form_limits() returns trigger
language plpgsql
set search_path = pg_catalog, public, pg_temp
as $$
declare
    ins constant boolean := tg_op = 'INSERT';
    con text;
begin
    if (ins or new.monset is distinct from old.monset) and not coalesce(new.monset between 0 and 11, true) then
        con := 'bx_setup_monset_range';
    elsif (ins or new.dateset is distinct from old.dateset) and not coalesce(new.dateset between 0 and 31, true) then
        con := 'bx_setup_dateset_range';
    elsif (ins or new.bk1 is distinct from old.bk1) and not coalesce(new.bk1 between 0 and 7, true) then
        con := 'bx_setup_bk1_range';
    elsif (ins or new.userzt is distinct from old.userzt)
          and not coalesce(btrim(new.userzt, ' ') ~ '^[A-Za-z]{0,3}$', true) then
        con := 'bx_setup_userzt_letters';
    end if;
    if con is not null then
        raise exception 'new row for relation "%" violates check constraint "%"', tg_table_name, con
            using errcode = 'check_violation', schema = tg_table_schema, table = tg_table_name, constraint = con;
    end if;
    return new;
end
$$;

-- The rows that break a limit, named with what the desk does about them;
-- then the constraints give way to the triggers.
do $$
declare
    cntrl constant text := quote_literal(E'[\\x01-\\x1f\\x7f-\\x9f\\u2028\\u2029]');
    limits text[];
    i integer;
    l record;
    bad record;
begin
    -- table, constraint, key column, expression (as 20_form_limits.sql has
    -- it), what the desk does
    limits := array[
        ['bx_type',   'bx_type_tmoney_sign',     'tid',     'tmoney >= 0 and tmoney <> ''NaN''',
         'correct the price in 水价分类设置: sheets of this class are not billed until then'],
        ['bx_type',   'bx_type_tname_form',      'tid',     'tname <> '''' and tname = btrim(tname, '' '')',
         'correct the name in 水价分类设置 when convenient'],
        ['bx_other',  'bx_other_omoney_sign',    'oid',     'omoney >= 0 and omoney <> ''NaN''',
         'correct the amount in 附加费设置 (or set it not in use): no sheet is billed while it is in use'],
        ['bx_other',  'bx_other_otype_values',   'oid',     'otype in (0, 1)',
         'choose its kind in 附加费设置'],
        ['bx_other',  'bx_other_isuse_values',   'oid',     'isuse in (0, 1)',
         'set it in use or not in 附加费设置'],
        ['bx_other',  'bx_other_oname_form',     'oid',     'oname <> '''' and oname = btrim(oname, '' '')',
         'correct the name in 附加费设置 when convenient'],
        ['bx_znj',    'bx_znj_zisuse_values',    'zid',     'zisuse in (0, 1)',
         'set the late fee on or off in 滞纳金设置'],
        ['bx_znj',    'bx_znj_ztype_range',      'zid',     'ztype between 0 and 2',
         'choose the kind in 滞纳金设置'],
        ['bx_znj',    'bx_znj_zmoney_sign',      'zid',     'zmoney >= 0 and zmoney <> ''NaN''',
         'correct the value in 滞纳金设置: no sheet is billed until then'],
        ['bx_znj',    'bx_znj_zdate_range',      'zid',     'zdate between 1 and 31',
         'choose the day in 滞纳金设置'],
        ['bx_street', 'bx_street_sname_form',    'sid',     'sname <> '''' and sname = btrim(sname, '' '')',
         'correct the name in 街道名称设置 when convenient'],
        ['bx_worker', 'bx_worker_wname_form',    'wid',     'wname <> '''' and wname = btrim(wname, '' '')',
         'correct the name in 抄表员信息设置 when convenient'],
        ['bx_setup',  'bx_setup_monset_range',   'sid',     'monset between 0 and 11',
         'set it again in 基本参数设置'],
        ['bx_setup',  'bx_setup_dateset_range',  'sid',     'dateset between 0 and 31',
         'set it again in 基本参数设置'],
        ['bx_setup',  'bx_setup_bk1_range',      'sid',     'bk1 between 0 and 7',
         'set it again in 基本参数设置'],
        ['bx_setup',  'bx_setup_userzt_letters', 'sid',     'btrim(userzt, '' '') ~ ''^[A-Za-z]{0,3}$''',
         'set it again in 基本参数设置'],
        ['wa_user',   'wa_user_type0_given',     'usernum', 'type0 is not null',
         'choose his price class in 用户资料修改: his sheets are not billed until then'],
        ['wa_user',   'wa_user_usernum_form',    'usernum',
                      'usernum <> '''' and usernum = btrim(usernum, '' '') and usernum !~ ' || cntrl,
         'nothing to do: a customer number is not changed at the desk, and he is read, billed and charged under it as before'],
        ['wa_user',   'wa_user_watchnum_form',   'usernum',
                      'watchnum = btrim(watchnum, '' '') and watchnum !~ ' || cntrl,
         'correct the meter number in 用户资料修改 when convenient (before a meter change of his)']];
    for i in 1 .. array_length(limits, 1) loop
        select limits[i][1] as tbl, limits[i][2] as con, limits[i][3] as key, limits[i][4] as expr,
               limits[i][5] as advice into l;
        for bad in execute format('select %I::text as k from %I where not coalesce((%s), false) order by 1',
                                  l.key, l.tbl, l.expr) loop
            raise warning 'form limit %: row %=% of % breaks it; kept as it is, and checked only where a new value is written to it (saving or billing it otherwise goes on); %',
                l.con, l.key, bad.k, l.tbl, l.advice;
        end loop;
        execute format('alter table %I drop constraint if exists %I', l.tbl, l.con);
    end loop;
end
$$;

set local client_min_messages = warning;
drop trigger if exists wa_user_form_limits on wa_user;
create trigger wa_user_form_limits before insert or update of type0, usernum, watchnum on wa_user
    for each row execute function wa_user_form_limits();
drop trigger if exists bx_type_form_limits on bx_type;
create trigger bx_type_form_limits before insert or update of tmoney, tname on bx_type
    for each row execute function bx_type_form_limits();
drop trigger if exists bx_other_form_limits on bx_other;
create trigger bx_other_form_limits before insert or update of omoney, otype, isuse, oname on bx_other
    for each row execute function bx_other_form_limits();
drop trigger if exists bx_znj_form_limits on bx_znj;
create trigger bx_znj_form_limits before insert or update of zisuse, ztype, zmoney, zdate on bx_znj
    for each row execute function bx_znj_form_limits();
drop trigger if exists bx_street_form_limits on bx_street;
create trigger bx_street_form_limits before insert or update of sname on bx_street
    for each row execute function bx_street_form_limits();
drop trigger if exists bx_worker_form_limits on bx_worker;
create trigger bx_worker_form_limits before insert or update of wname on bx_worker
    for each row execute function bx_worker_form_limits();
drop trigger if exists bx_setup_form_limits on bx_setup;
create trigger bx_setup_form_limits before insert or update of monset, dateset, bk1, userzt on bx_setup
    for each row execute function bx_setup_form_limits();

-- Meter changes dated after today move to today; the operation log keeps
-- the day each had.
do $$
declare
    v_now text;
    v_today text;
    h record;
begin
    select to_char((clock_timestamp() + c.shift) at time zone c.zone, 'YYYY-MM-DD HH24:MI:SS') into v_now
    from catalog_clock c;
    v_today := left(v_now, 10);
    for h in select c.hid, c.usernum::text as usernum, c.dates::text as dates
             from wa_chnum c where c.dates > v_today collate "C" order by c.hid loop
        update wa_chnum set dates = v_today where hid = h.hid;
        insert into wa_record (dts, mnum, types, doin, texts)
        values (v_now, '', '抄表管理', '更正换表日期',
                format('数据库升级:用户[%s]的换表记录[%s]更换日期[%s]晚于今天,改为[%s]', h.usernum, h.hid, h.dates, v_today));
        raise warning 'meter change hid=% of wa_chnum (customer %) was dated %, after today: its day is now % (the day it had is in the operation log, 更正换表日期), and readings of the customer from that day on are taken',
            h.hid, h.usernum, h.dates, v_today;
    end loop;
end
$$;

-- Unpaid bills below zero, and where they are charged.
do $$
declare
    b record;
begin
    for b in select w.nid, w.usernum::text as usernum, w.dates::text as dates from wa_wnum w
             where w.ly = 1 and (w.only_money < 0 or w.oth_money < 0 or w.zmoney < 0)
             order by w.nid loop
        raise warning 'bill nid=% of wa_wnum (customer %, read on %) has a unit price, surcharge or late-fee value below zero: the counter, deductions and the bank file refuse it and the customer''s later bills; charge it in 特殊情况收费 with corrected figures, then his other bills as usual',
            b.nid, b.usernum, b.dates;
    end loop;
end
$$;
