-- Refunds: a payment undone, and a prepaid balance paid out.
--
--   exit_wmoney(mid, operator name, operator number, time, kind, reason, amount received)
--       a cash (kind 0) or bank-deduction (kind 2) payment; kind must be the
--       payment's type0
--   exit_inmoney(mid, operator name, operator number, time, reason, amount received)
--       a payment taken from the prepaid balance (type0 1)
--   end_inwmoney(usernum, name, operator name, operator number, time, address, reason, balance)
--       the customer's whole balance (a wa_exit row of type0 99)
--
-- A reason is required: at most 200 GBK bytes for an undone payment (the
-- undo dialog's box), at most 2000 characters for a balance paid out.
--
-- The time sent is the moment of the refund: a time of the calendar within
-- clock_tolerance() of the catalog's clock (00_args.sql), else
-- clock_mismatch_text() refuses it.
--
-- Arguments are the texts the workstation sends, read by the parsers of
-- 00_args.sql as in corrections.sql; each answers errs ("0" or the text to
-- show) and mtx, the customer's balance afterwards. The amount received
-- (all_money as the dialog loaded it) and the balance (as the list showed
-- it) are compared with what is stored: a difference is refused with
-- "记录已被修改,请重新查询".
--
-- Order: the customer's row lock (the undo finds the customer from the
-- payment), then the payment, then its deduction and paid bills in
-- ascending nid. A second undo of the same payment waits on the first's
-- lock and then finds no payment.
--
-- Undo (records_undo_payment): the payment, its paid bills and its deduction
-- go. The deduction's amount (na_ckbs.moneys, what really left the balance;
-- never all_money, which a workstation may edit) returns to the balance.
-- Each bill returns to wa_wnum under its own nid as a reading sheet returned
-- by a refund (ly 0, rets 1) with its customer, readings, day and reader,
-- and without the tariff copy: billing it again prices it anew. A volume it
-- carried from a meter change is owed again: changenum grows by chg_num and
-- every change that names the bill opens again (isover 0, bill_nid null).
-- A bank deduction's line of the withholding file (bank_line) is open again.
-- One wa_exit row tells what was undone: the payment's type0, mid and
-- mdatetime; bmoney what is handed back: all_money for a payment from the
-- balance (it goes back onto the balance), else the cash part all_money -
-- kf_money (the balance part went back onto the balance).

-- Undoes payment p_mid, whose customer row and payment row the caller has
-- locked; returns the customer's balance afterwards. Internal: the programs'
-- role may not call it (db/grants.sql).
create or replace function records_undo_payment(p_mid integer, p_name text, p_num text, p_time text,
                                                p_reason text)
returns numeric
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    m record;
    b record;
    v_back numeric;
    v_carry bigint := 0;
    v_balance numeric;
    v_moved integer := 0;
begin
    select x.* into strict m from wa_mx x where x.mid = p_mid;

    -- The deduction that paid it (counter payments with a balance part and
    -- payments from the balance have one).
    perform 1 from na_ckbs k where k.mid = p_mid order by k.kid for update;
    select coalesce(sum(k.moneys), 0) into v_back from na_ckbs k where k.mid = p_mid;
    delete from na_ckbs where mid = p_mid;

    for b in select k.* from wa_kkva k where k.post_num = p_mid order by k.nid for update loop
        insert into wa_wnum (nid, usernum, start_num, end_num, dates, ly, rets, wnum, chg_num, chg_hid)
        values (b.nid, b.usernum, b.start_num, b.end_num, b.dates, 0, 1, b.wnum, 0, 0);
        update wa_chnum set isover = 0, bill_nid = null where bill_nid = b.nid;
        v_carry := v_carry + b.chg_num;
        v_moved := v_moved + 1;
    end loop;
    delete from wa_kkva where post_num = p_mid;
    delete from wa_mx where mid = p_mid;

    insert into wa_exit (type0, usernum, username, homework, dates, man, mnum, bmoney, texts, mid, mdatetime)
    values (m.type0, m.usernum, m.username, m.homework, p_time, p_name, p_num,
            case when m.type0 = 1 then m.all_money else m.all_money - m.kf_money end,
            p_reason, m.mid, m.mdatetime);

    -- A bank deduction settled from a line of the withholding file: the line
    -- is open again, so that the file read once more settles it again. Where
    -- a newer export of the same customer and day is open, that one stands
    -- and this one counts as replaced.
    update bank_line l
    set state = case when exists (select 1 from bank_line o
                                  where o.asof = l.asof and o.usernum = l.usernum and o.state = 0)
                     then 2 else 0 end,
        mid = null, settled = ''
    where l.mid = p_mid and l.state = 1;

    update wa_user set umoneys = umoneys + v_back, changenum = changenum + v_carry
    where usernum = m.usernum
    returning umoneys into v_balance;
    return v_balance;
end
$$;

-- The length of a text in GBK bytes as the workstations count it: two for a
-- character GBK writes in two, one for ASCII and for a character GBK cannot
-- write (the workstation sends it as '?').
create or replace function records_gbk_bytes(p_text text)
returns integer
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
declare
    n integer := 0;
    c text;
begin
    begin
        return octet_length(convert_to(coalesce(p_text, ''), 'GBK'));
    exception when untranslatable_character or character_not_in_repertoire then
        null;
    end;
    foreach c in array regexp_split_to_array(p_text, '') loop
        begin
            n := n + octet_length(convert_to(c, 'GBK'));
        exception when untranslatable_character or character_not_in_repertoire then
            n := n + 1;
        end;
    end loop;
    return n;
end
$$;

-- The reasons' limits: the payment undo's reason box holds 200 GBK bytes;
-- the balance refund's has no limit of its own, and the catalog keeps 2000
-- characters (db/schema/23_text_limits.sql).
create or replace function records_reason_fault(p_reason text, p_undo boolean)
returns text
language plpgsql immutable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if char_length(p_reason) > 2000 then
        return '退费原因最多2000个字!';
    end if;
    if p_undo and records_gbk_bytes(p_reason) > 200 then
        return '退费原因最多200个字节(100个汉字)!';
    end if;
    return null;
end
$$;

-- What every undo checks before it writes; null when it may go on. The
-- caller has locked the customer and the payment (m).
create or replace function records_undo_refusal(m wa_mx, p_name text, p_num text, p_time text, p_reason text,
                                                p_received numeric)
returns text
language plpgsql stable
set search_path = pg_catalog, public, pg_temp
as $$
begin
    if btrim(coalesce(p_reason, ''), E' \t\r\n') = '' then
        return '请填写[退费原因]!';
    end if;
    if records_reason_fault(p_reason, true) is not null then
        return records_reason_fault(p_reason, true);
    end if;
    if p_time is null or p_received is null or p_name = '' or length(p_name) > 10 or length(p_num) > 5 then
        return '退费数据错误,请重新查询!';
    end if;
    if arg_now(p_time) is null then
        return clock_mismatch_text();
    end if;
    if m.all_money <> p_received then
        return '记录已被修改,请重新查询';
    end if;
    -- No refund below zero: a payment with an amount below zero (a row an
    -- older catalog let in) is not undone here.
    if m.wa_money < 0 or m.oth_money < 0 or m.znj_money < 0 or m.ys_money < 0 or m.all_money < 0
       or m.kf_money < 0 or (m.type0 <> 1 and m.all_money < m.kf_money)
       or exists (select 1 from na_ckbs k where k.mid = m.mid and k.moneys < 0) then
        return '该收费记录的金额为负数,不能退费!';
    end if;
    return null;
end
$$;

-- Locks the customer of payment p_mid, then the payment; the payment row, or
-- no row when there is none.
create or replace function records_lock_payment(p_mid integer)
returns setof wa_mx
language plpgsql volatile
set search_path = pg_catalog, public, pg_temp
as $$
declare
    v_user text;
begin
    select x.usernum into v_user from wa_mx x where x.mid = p_mid;
    if not found then
        return;
    end if;
    perform 1 from wa_user u where u.usernum = v_user for update;
    -- Looked up again under the customer's lock: an undo that got there
    -- first has removed it.
    return query select x.* from wa_mx x where x.mid = p_mid and x.usernum = v_user for update;
end
$$;

-- The undo both refund functions share, after their own checks: the payment
-- locked with its customer, of the kind the page showed (v_kind: 0 cash, 1
-- from the balance, 2 bank deduction), judged and undone. Not for the
-- programs' role: only exit_wmoney and exit_inmoney call it.
create or replace function records_refund_payment(v_mid integer, v_kind bigint, v_name text, v_num text,
                                                  v_time text, p_reason text, v_received numeric)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_refusal text;
    m wa_mx%rowtype;
begin
    select * into m from records_lock_payment(v_mid);
    if not found then
        return query select '你选择的收费记录不存在!'::text, null::text;
        return;
    end if;
    if m.type0 <> v_kind then
        return query select '退费方式与收费方式不符,请重新查询!'::text, null::text;
        return;
    end if;
    v_refusal := records_undo_refusal(m, v_name, v_num, v_time, p_reason, v_received);
    if v_refusal is not null then
        return query select v_refusal, null::text;
        return;
    end if;
    return query select '0'::text, records_undo_payment(v_mid, v_name, v_num, v_time, p_reason)::text;
end
$$;

create or replace function exit_wmoney(p_mid text, p_name text, p_num text, p_time text, p_kind text,
                                       p_reason text, p_received text)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mid integer := arg_id(p_mid);
    v_kind bigint := arg_int(p_kind);
    v_name text := btrim(coalesce(p_name, ''), E' \t\r\n');
    v_num text := btrim(coalesce(p_num, ''), E' \t\r\n');
    v_time text := arg_time(p_time);
    v_received numeric := arg_money(p_received);
begin
    -- The operator bound to the session is the one who refunds.
    if session_refusal('exit_wmoney', p_num) is not null then
        return query select session_refusal('exit_wmoney', p_num), null::text;
        return;
    end if;
    v_name := session_operator_name();
    v_num := session_operator();
    if v_mid is null or v_kind is null or v_kind not in (0, 2) then
        return query select '退费数据错误,请重新查询!'::text, null::text;
        return;
    end if;
    return query select * from records_refund_payment(v_mid, v_kind, v_name, v_num, v_time, p_reason, v_received);
end
$$;

create or replace function exit_inmoney(p_mid text, p_name text, p_num text, p_time text, p_reason text,
                                        p_received text)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_mid integer := arg_id(p_mid);
    v_name text := btrim(coalesce(p_name, ''), E' \t\r\n');
    v_num text := btrim(coalesce(p_num, ''), E' \t\r\n');
    v_time text := arg_time(p_time);
    v_received numeric := arg_money(p_received);
begin
    -- The operator bound to the session is the one who refunds.
    if session_refusal('exit_inmoney', p_num) is not null then
        return query select session_refusal('exit_inmoney', p_num), null::text;
        return;
    end if;
    v_name := session_operator_name();
    v_num := session_operator();
    if v_mid is null then
        return query select '退费数据错误,请重新查询!'::text, null::text;
        return;
    end if;
    return query select * from records_refund_payment(v_mid, 1, v_name, v_num, v_time, p_reason, v_received);
end
$$;

-- The customer's whole balance paid out. The name and address stored are
-- the customer's own (the texts sent are what the list showed of them).
-- Unpaid bills do not keep a balance from being paid out.
create or replace function end_inwmoney(p_usernum text, p_username text, p_name text, p_num text, p_time text,
                                        p_homework text, p_reason text, p_balance text)
returns table (errs text, mtx text)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_user text := btrim(coalesce(p_usernum, ''), E' \t\r\n');
    v_name text := btrim(coalesce(p_name, ''), E' \t\r\n');
    v_num text := btrim(coalesce(p_num, ''), E' \t\r\n');
    v_time text := arg_time(p_time);
    v_balance numeric := arg_money(p_balance);
    u record;
begin
    -- The operator bound to the session is the one who refunds.
    if session_refusal('end_inwmoney', p_num) is not null then
        return query select session_refusal('end_inwmoney', p_num), null::text;
        return;
    end if;
    v_name := session_operator_name();
    v_num := session_operator();
    if btrim(coalesce(p_reason, ''), E' \t\r\n') = '' then
        return query select '请填写[退费原因]!'::text, null::text;
        return;
    end if;
    if records_reason_fault(p_reason, false) is not null then
        return query select records_reason_fault(p_reason, false), null::text;
        return;
    end if;
    if v_time is null or v_balance is null or v_name = '' or length(v_name) > 10 or length(v_num) > 5 then
        return query select '退费数据错误,请重新查询!'::text, null::text;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text(), null::text;
        return;
    end if;
    select x.usernum, x.username, x.homework, x.umoneys into u
    from wa_user x where x.usernum = v_user for update;
    if not found then
        return query select '用户不存在,请重新查询!'::text, null::text;
        return;
    end if;
    if u.umoneys <= 0 then
        return query select '该用户没有可退的预存余额'::text, null::text;
        return;
    end if;
    if u.umoneys <> v_balance then
        return query select '记录已被修改,请重新查询'::text, null::text;
        return;
    end if;

    insert into wa_exit (type0, usernum, username, homework, dates, man, mnum, bmoney, texts)
    values (99, u.usernum, u.username, u.homework, v_time, v_name, v_num, u.umoneys, p_reason);
    update wa_user set umoneys = 0 where usernum = v_user;
    return query select '0'::text, '0.00'::text;
end
$$;
