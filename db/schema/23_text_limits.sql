-- Free text has an end: every free-text column a form, the programs' login
-- or a function writes keeps at most a number of characters, whoever writes.
-- The forms give no limit for these; each limit is far beyond what anyone
-- types into the field, so that no legitimate entry meets it:
--
--   wa_user.texts          customer remarks                       2000
--   bx_type.texts          price class remarks                    2000
--   bx_other.otext         surcharge remarks                      2000
--   bx_setup.text1         the payment notice loaded at login     2000
--   wa_record.texts        operation log detail                   5000
--                          (the basic settings' row carries the old and
--                          the new notice)
--   wa_exit.texts          refund reason                          2000
--                          (the payment undo stops at 200 GBK bytes: its
--                          functions refuse more, db/functions/refunds.sql)
--   oa_fastbook.texts      an operator's 100 sticky-note lines   20000
--   oa_remember.titlex     notebook title                          200
--   oa_remember.texts      notebook body (typed or loaded      100000
--                          from a text file)
--   tmp_wnum, each text    a staged workbook cell                 2000
--
-- A longer text is refused with SQLSTATE 22001 (string_data_right_truncation,
-- as a varchar's own limit is) and a message the workstation shows as it is
-- ("用户备注最多2000个字!"); nothing of the row is stored.
--
-- A trigger rather than a CHECK constraint: wa_user is updated by every
-- charge, deposit and billing, bx_setup, oa_fastbook and oa_remember at each
-- save, tmp_wnum by the sheet check, and a CHECK added NOT VALID is checked
-- again on every update of an older row, whatever column changed. So a text
-- is checked when a row is inserted and when that text itself is changed
-- (the trigger fires only for updates naming the column, and passes a text
-- that stays as it was). An older catalog's longer rows stay as they are
-- and are named in a WARNING, by table and key, at the upgrade.

-- The checks: the trigger's arguments are triples of column, limit and
-- the refusal's text. It reads the row only, and writes nothing (stable).
create or replace function text_limits_check() returns trigger
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_new jsonb := to_jsonb(new);
    v_old jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
    i integer := 0;
    col text;
begin
    while i + 2 < tg_nargs loop
        col := tg_argv[i];
        if char_length(v_new ->> col) > tg_argv[i + 1]::integer
           and (v_old is null or (v_new -> col) is distinct from (v_old -> col)) then
            raise exception '%', tg_argv[i + 2]
                using errcode = 'string_data_right_truncation', table = tg_table_name, column = col;
        end if;
        i := i + 3;
    end loop;
    return new;
end
$$;

do $$
declare
    -- table, key column, then column, limit and text of each limited column
    limits constant text[][] := array[
        ['wa_user',     'usernum', 'texts',    '2000',   '用户备注最多2000个字!'],
        ['bx_type',     'tid',     'texts',    '2000',   '水价分类备注最多2000个字!'],
        ['bx_other',    'oid',     'otext',    '2000',   '附加费备注最多2000个字!'],
        ['bx_setup',    'sid',     'text1',    '2000',   '水费收费通知单内容最多2000个字!'],
        ['wa_record',   'rid',     'texts',    '5000',   '操作日志内容最多5000个字!'],
        ['wa_exit',     'eid',     'texts',    '2000',   '退费原因最多2000个字!'],
        ['oa_fastbook', 'userid',  'texts',    '20000',  '便笺内容最多20000个字!'],
        ['oa_remember', 'mid',     'titlex',   '200',    '记事本标题最多200个字!'],
        ['oa_remember', 'mid',     'texts',    '100000', '记事本正文最多100000个字!'],
        ['tmp_wnum',    'tid',     'usernum',  '2000',   '导入的户号最多2000个字!'],
        ['tmp_wnum',    'tid',     'username', '2000',   '导入的用户名最多2000个字!'],
        ['tmp_wnum',    'tid',     'watchnum', '2000',   '导入的水表号最多2000个字!'],
        ['tmp_wnum',    'tid',     'lastdate', '2000',   '导入的抄表日期最多2000个字!'],
        ['tmp_wnum',    'tid',     'dates',    '2000',   '导入的抄表日期最多2000个字!'],
        ['tmp_wnum',    'tid',     'wnum',     '2000',   '导入的抄表员编号最多2000个字!'],
        ['tmp_wnum',    'tid',     'reason',   '2000',   '检查结果最多2000个字!'],
        ['tmp_wnum',    'tid',     'mac',      '2000',   '工作站标识最多2000个字!']];
    tbl text;
    cols text;
    args text;
    bad record;
    i integer;
begin
    set local client_min_messages = warning;
    for tbl in select distinct limits[g][1] from generate_subscripts(limits, 1) g order by 1 loop
        if to_regclass(tbl) is null then
            continue;
        end if;
        cols := '';
        args := '';
        for i in 1 .. array_length(limits, 1) loop
            continue when limits[i][1] <> tbl;
            -- The rows an older catalog already holds beyond the limit.
            for bad in execute format('select %I::text as k from %I where char_length(%I) > %s order by 1',
                                      limits[i][2], tbl, limits[i][3], limits[i][4]) loop
                raise warning 'text limit: row %=% of % holds more than % characters in %; kept as it is',
                    limits[i][2], bad.k, tbl, limits[i][4], limits[i][3];
            end loop;
            cols := cols || case when cols = '' then '' else ', ' end || quote_ident(limits[i][3]);
            args := args || case when args = '' then '' else ', ' end
                || quote_literal(limits[i][3]) || ', ' || quote_literal(limits[i][4]) || ', '
                || quote_literal(limits[i][5]);
        end loop;
        execute format('drop trigger if exists %I on %I', tbl || '_text_limits', tbl);
        execute format('create trigger %I before insert or update of %s on %I '
                       'for each row execute function text_limits_check(%s)',
                       tbl || '_text_limits', cols, tbl, args);
    end loop;
end
$$;
