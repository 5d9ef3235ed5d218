-- Corrections of recorded money: the amount and invoice of a payment (one
-- taken from the prepaid balance, or one in cash or by bank deduction with
-- the payment dialog's log row), and the amount of a deposit or the deposit
-- itself.
--
--   up_inmoney_ly(mid, usernum, ispx, fa_num, new amount, amount before
--                 [, log text])
--   up_wmoney(mid, usernum, ispx, fa_num, new amount, amount before,
--             ispx before, fa_num before, operator number, log types,
--             log doin, log text)
--   up_inmoney(bid, usernum, balance, new amount, amount before[, fa_num
--              [, log text]])
--   del_inmoney(bid, usernum, balance, amount[, log text])
--
-- Every argument arrives as the text the workstation sends, read by the
-- parsers of 00_args.sql (ASCII blanks around are dropped); a value that is
-- not what it should be is refused with an errs text, never raised. Each
-- answers one row: errs "0" on success, else the text to show; mtx the
-- customer's balance afterwards ("270.00").
--
-- Each takes the customer's row lock first, then the record's, and judges
-- the amount before and the balance as stored under those locks: the
-- workstation's figures are what it saw, and a difference is refused with
-- "记录已被修改,请重新查询" before anything is written. The two deposit
-- functions take those locks and make those checks in one helper,
-- records_lock_deposit. The balance sent (the dialogs' pre-check) decides
-- nothing. The ledger stays whole: a deposit and the balance move together
-- (I3), a payment's deduction and the balance move together (I3), and no
-- balance goes below 0 (I4).
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql).
--
-- Every correction writes its operation-log row itself, in its transaction,
-- under the bound operator and stamped by the catalog's clock
-- (records_log): up_wmoney with the types, doin and text the payment dialog
-- sends; the other three under their own types and doin, with the text sent
-- or, when none is sent, the text the dialogs write for them, made from the
-- rows as they were and are (amounts as loaded in their shortest decimal
-- form, new amounts with two decimals, lines ended by CR LF). The
-- workstation writes no second row for them.

-- Writes one operation-log row of a correction: p_sent when it holds more
-- than blanks, else p_text. Internal: the programs' role may not call it
-- (db/grants.sql).
create or replace function records_log(p_types text, p_doin text, p_sent text, p_text text) returns void
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
begin
    insert into public.wa_record (dts, mnum, types, doin, texts)
    values (public.clock_now_text(), public.session_operator(), p_types, p_doin,
            case when btrim(coalesce(p_sent, ''), E' \t\r\n') <> '' then p_sent else p_text end);
end
$$;

-- An invoice flag as the payment dialog names it.
create or replace function records_flag_text(p_flag bigint) returns text
language sql immutable parallel safe
as $$
    select case when p_flag = 1 then '是' else '否' end
$$;

-- The amount of a payment taken from the prepaid balance (type0 1): the
-- deduction that paid it and the balance move by the difference. The invoice
-- flag and number are stored as sent (a number only with the flag). Logged
-- as the payment dialog of the refunds page logs it ("退费管理", "修改金额").
set client_min_messages = warning;
drop function if exists up_inmoney_ly(text, text, text, text, text, text);
create or replace function up_inmoney_ly(p_mid text, p_usernum text, p_ispx text, p_fa_num text,
                                         p_new text, p_before text, p_texts text default null)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mid integer := arg_id(p_mid);
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_ispx bigint := arg_int(p_ispx);
    v_fa text := btrim(coalesce(p_fa_num, ''), E' \t\r\n');
    v_new numeric := arg_money(p_new);
    v_before numeric := arg_money(p_before);
    v_balance numeric;
    v_delta numeric;
    m record;
    v_kid integer;
    v_count integer;
begin
    if session_refusal('up_inmoney_ly') is not null then
        return query select session_refusal('up_inmoney_ly'), null::text;
        return;
    end if;
    if v_new is null or v_new <= 0 then
        return query select '[实收金额]填写不正确!'::text, null::text;
        return;
    end if;
    if v_mid is null or v_before is null or v_ispx is null or v_ispx not in (0, 1) then
        return query select '修改数据错误,请重新查询!'::text, null::text;
        return;
    end if;
    if v_ispx = 0 then
        v_fa := '';
    elsif v_fa = '' then
        return query select '请填写发票号码'::text, null::text;
        return;
    elsif v_fa !~ '^[0-9]{1,30}$' then
        return query select '发票号码不正确!'::text, null::text;
        return;
    end if;

    select u.umoneys into v_balance from wa_user u where u.usernum = v_user for update;
    if not found then
        return query select '你选择的收费记录不存在!'::text, null::text;
        return;
    end if;
    select x.* into m from wa_mx x where x.mid = v_mid for update;
    if not found or m.usernum <> v_user then
        return query select '你选择的收费记录不存在!'::text, null::text;
        return;
    end if;
    if m.type0 <> 1 then
        return query select '该收费记录不是预存扣款,不能在此修改!'::text, null::text;
        return;
    end if;
    if m.all_money <> v_before then
        return query select '记录已被修改,请重新查询'::text, null::text;
        return;
    end if;
    select min(k.kid), count(*) into v_kid, v_count from na_ckbs k where k.mid = v_mid;
    if v_count <> 1 then
        return query select '该收费记录的扣款记录不存在,不能修改!'::text, null::text;
        return;
    end if;
    perform 1 from na_ckbs k where k.kid = v_kid for update;

    v_delta := v_new - m.all_money;
    if v_delta > v_balance then
        return query select '用户余额不足'::text, null::text;
        return;
    end if;

    update na_ckbs set moneys = moneys + v_delta where kid = v_kid;
    update wa_mx set all_money = v_new, kf_money = v_new, ispx = v_ispx, fa_num = v_fa where mid = v_mid;
    update wa_user set umoneys = umoneys - v_delta where usernum = v_user
    returning umoneys into v_balance;
    perform records_log('退费管理', '修改金额', p_texts,
        '流水号[' || v_mid || '] 修改内容' || E'\r\n'
        || '用户信息:[' || btrim(m.usernum, E' \t\r\n') || '][' || btrim(m.username, E' \t\r\n') || ']' || E'\r\n'
        || '开发票:' || records_flag_text(v_ispx) || '(原:' || records_flag_text(m.ispx) || ')' || E'\r\n'
        || '发票号:' || v_fa || '(原:' || btrim(m.fa_num, E' \t\r\n') || ')' || E'\r\n'
        || '实收款:' || format('%8s', round(v_new, 2)::text) || '元 (原:' || trim_scale(m.all_money)::text || '元)'
        || E'\r\n');
    return query select '0'::text, v_balance::text;
end
$$;

-- Locks customer p_usernum, then his deposit p_bid, and checks the deposit
-- against what the workstation saw: it is still there, his, and of the
-- amount p_amount. refusal is the text to answer when not (then nothing else
-- may be done), else null with the customer's balance and the deposit's
-- amount as stored. Internal: the programs' role may not call it
-- (db/grants.sql); up_inmoney and del_inmoney do.
create or replace function records_lock_deposit(p_bid integer, p_usernum text, p_amount numeric,
                                                out refusal text, out balance numeric, out amount numeric)
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    d record;
begin
    select u.umoneys into balance from wa_user u where u.usernum = p_usernum for update;
    if not found then
        refusal := '你选择的存款记录不存在!';
        return;
    end if;
    select c.* into d from na_cbna c where c.bid = p_bid for update;
    if not found or d.usernum <> p_usernum then
        refusal := '你选择的存款记录不存在!';
        return;
    end if;
    if d.bmoney <> p_amount then
        refusal := '记录已被修改,请重新查询';
        return;
    end if;
    amount := d.bmoney;
end
$$;

-- The amount of a deposit: the balance moves by the difference; lowering it
-- may take back at most the balance. p_fa_num, when given, is the deposit's
-- invoice number from now on (digits, at most 30; empty for none). Logged
-- as "预存管理", "预存修改".
drop function if exists up_inmoney(text, text, text, text, text, text);
create or replace function up_inmoney(p_bid text, p_usernum text, p_balance text, p_new text, p_before text,
                                      p_fa_num text default null, p_texts text default null)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_bid integer := arg_id(p_bid);
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_new numeric := arg_money(p_new);
    v_before numeric := arg_money(p_before);
    v_fa text := btrim(p_fa_num, E' \t\r\n');
    v_refusal text;
    v_balance numeric;
    v_stored numeric;
    d record;
begin
    if session_refusal('up_inmoney') is not null then
        return query select session_refusal('up_inmoney'), null::text;
        return;
    end if;
    if v_new is null or v_new <= 0 then
        return query select '填写的[本次存款]金额不正确.'::text, null::text;
        return;
    end if;
    if v_bid is null or v_before is null then
        return query select '修改数据错误,请重新查询!'::text, null::text;
        return;
    end if;
    if v_fa is not null and v_fa !~ '^[0-9]{0,30}$' then
        return query select '发票号码不正确!'::text, null::text;
        return;
    end if;

    select l.refusal, l.balance, l.amount into v_refusal, v_balance, v_stored
    from records_lock_deposit(v_bid, v_user, v_before) l;
    if v_refusal is not null then
        return query select v_refusal, null::text;
        return;
    end if;
    if v_balance + (v_new - v_stored) < 0 then
        return query select '该用户的余额不足,预存款可能已用于扣除水费.'::text, null::text;
        return;
    end if;

    select c.usernum, c.username, c.fa_num, v_balance as balance into d from na_cbna c where c.bid = v_bid;
    update na_cbna set bmoney = v_new, fa_num = coalesce(v_fa, fa_num) where bid = v_bid;
    update wa_user set umoneys = umoneys + (v_new - v_stored) where usernum = v_user
    returning umoneys into v_balance;
    perform records_log('预存管理', '预存修改', p_texts,
        '[流水号:' || v_bid || ']修改内容:' || E'\r\n'
        || '用户名:' || btrim(d.username, E' \t\r\n') || '(' || btrim(d.usernum, E' \t\r\n') || ')' || E'\r\n'
        || '发票号:' || coalesce(v_fa, btrim(d.fa_num, E' \t\r\n')) || ' (原:' || btrim(d.fa_num, E' \t\r\n') || ')'
        || E'\r\n'
        || '本次存款:' || round(v_new, 2)::text || ' (原:' || trim_scale(v_stored)::text || ')' || E'\r\n'
        || '预存余额:' || v_balance::text || '元  (原:' || trim_scale(d.balance)::text || '元)');
    return query select '0'::text, v_balance::text;
end
$$;

-- A deposit deleted: the balance loses its amount, which it must still hold.
-- Logged as "预存管理", "预存删除".
drop function if exists del_inmoney(text, text, text, text);
create or replace function del_inmoney(p_bid text, p_usernum text, p_balance text, p_amount text,
                                       p_texts text default null)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_bid integer := arg_id(p_bid);
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_amount numeric := arg_money(p_amount);
    v_refusal text;
    v_balance numeric;
    v_stored numeric;
    d record;
begin
    if session_refusal('del_inmoney') is not null then
        return query select session_refusal('del_inmoney'), null::text;
        return;
    end if;
    if v_bid is null or v_amount is null then
        return query select '删除数据错误,请重新查询!'::text, null::text;
        return;
    end if;

    select l.refusal, l.balance, l.amount into v_refusal, v_balance, v_stored
    from records_lock_deposit(v_bid, v_user, v_amount) l;
    if v_refusal is not null then
        return query select v_refusal, null::text;
        return;
    end if;
    if v_balance < v_stored then
        return query select '该用户的余额不足,预存款可能已用于扣除水费,不能删除.'::text, null::text;
        return;
    end if;

    delete from na_cbna c where c.bid = v_bid returning c.fa_num, v_balance as balance into d;
    update wa_user set umoneys = umoneys - v_stored where usernum = v_user
    returning umoneys into v_balance;
    perform records_log('预存管理', '预存删除', p_texts,
        '[流水号:' || v_bid || ']删除预存款:' || E'\r\n'
        || '发票号:' || btrim(d.fa_num, E' \t\r\n') || E'\r\n'
        || '存款金额:' || trim_scale(v_stored)::text || E'\r\n'
        || '预存余额:' || v_balance::text || '元  (原:' || trim_scale(d.balance)::text || '元)');
    return query select '0'::text, v_balance::text;
end
$$;

-- The amount received and the invoice of a cash (type0 0) or bank-deduction
-- (type0 2) payment, as the payment dialog saves them, with the dialog's log
-- row (types, doin and text as the dialog writes them, stamped with the
-- catalog's clock and operator p_mnum) in the same transaction.
--
-- The payments query (right 13) opens the dialog for the invoice only, with
-- the amount received read-only; the amount is changed from the refunds page
-- (right 14). So an amount other than the one loaded needs right 14; with
-- right 13 alone only the invoice flag and number change.
--
-- The amount, the flag and the number before must be the stored ones. The
-- invoice is taken as the counter takes it (flag 1: a number of at most 30
-- digits; flag 0: none). The amount received is never negative and never
-- below what the counter itself records for the bills of the payment: the
-- cash it asks for, the due less the part from the balance rounded to the
-- jiao as it rounds cash, plus that part (round(ys_money - kf_money, 1) +
-- kf_money); a refund of the payment then hands back at least that cash.
create or replace function up_wmoney(p_mid text, p_usernum text, p_ispx text, p_fa_num text, p_new text,
                                     p_before text, p_ispx_before text, p_fa_num_before text, p_mnum text,
                                     p_types text, p_doin text, p_texts text)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    malformed constant text := '修改数据错误,请重新查询!';
    v_mid integer := arg_id(p_mid);
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_ispx bigint := arg_int(p_ispx);
    v_fa text := btrim(coalesce(p_fa_num, ''), blanks);
    v_new numeric := arg_money(p_new);
    v_before numeric := arg_money(p_before);
    v_ispx_before bigint := arg_int(p_ispx_before);
    v_fa_before text := btrim(coalesce(p_fa_num_before, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_types text := coalesce(p_types, '');
    v_doin text := coalesce(p_doin, '');
    v_least numeric;
    v_balance numeric;
    m record;
begin
    -- The operator bound to the session, with the right of the page, is who
    -- corrected the payment and is logged.
    if session_refusal('up_wmoney', p_mnum) is not null then
        return query select session_refusal('up_wmoney', p_mnum), null::text;
        return;
    end if;
    v_mnum := session_operator();
    if v_new is null or v_new < 0 then
        return query select '[实收金额]填写不正确!'::text, null::text;
        return;
    end if;
    if v_mid is null or v_before is null or v_ispx is null or v_ispx not in (0, 1)
       or v_ispx_before is null or v_ispx_before not in (0, 1)
       or length(v_mnum) > 5 or length(v_types) > 20 or length(v_doin) > 20 or p_texts is null then
        return query select malformed, null::text;
        return;
    end if;
    if v_new <> v_before and not session_has_right(14) then
        return query select '你没有修改[实收金额]的权限!'::text, null::text;
        return;
    end if;
    if v_ispx = 0 then
        v_fa := '';
    elsif v_fa = '' then
        return query select '请填写发票号码!'::text, null::text;
        return;
    elsif v_fa !~ '^[0-9]{1,30}$' then
        return query select '发票号码只能是30位以内的数字!'::text, null::text;
        return;
    end if;

    select u.umoneys into v_balance from wa_user u where u.usernum = v_user for update;
    if not found then
        return query select '保存失败,收费记录不存在!'::text, null::text;
        return;
    end if;
    select x.* into m from wa_mx x where x.mid = v_mid for update;
    if not found or m.usernum <> v_user then
        return query select '保存失败,收费记录不存在!'::text, null::text;
        return;
    end if;
    if m.type0 not in (0, 2) then
        return query select '该收费记录是预存扣款,不能在此修改!'::text, null::text;
        return;
    end if;
    if m.all_money <> v_before or m.ispx <> v_ispx_before or m.fa_num <> v_fa_before then
        return query select '记录已被修改,请重新查询'::text, null::text;
        return;
    end if;
    v_least := round(m.ys_money - m.kf_money, 1) + m.kf_money;
    -- (An amount left as it is stays whatever it is: only a change is judged.)
    if v_new <> m.all_money and v_new < v_least then
        return query select ('[实收金额]不能少于' || v_least::text || '元!')::text, null::text;
        return;
    end if;

    update wa_mx x set all_money = v_new, ispx = v_ispx, fa_num = v_fa where x.mid = v_mid;
    insert into wa_record (dts, mnum, types, doin, texts)
    values (clock_now_text(), v_mnum, v_types, v_doin, p_texts);
    return query select '0'::text, v_balance::text;
end
$$;
