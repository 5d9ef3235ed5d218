-- Prepaid balances and bank deduction: taking a deposit onto a balance,
-- paying a customer's listed bills from the balance, recording the listed
-- bills as paid by the bank.
--
--   inmoney        one deposit: a na_cbna row and the balance raised;
--                  answers errs and mtx (the new balance); a request
--                  already recorded answers a text saying so, with the
--                  balance that deposit left
--   inmoney_money  the listed bills paid from the balance (15 texts);
--                  answers errs, mtx (the balance left) and mid (the payment)
--   bank_money     the listed bills paid by bank deduction as of a
--                  settlement day (15 texts); answers errs, mtx (the balance,
--                  untouched) and mid
--
-- The two paying functions settle exactly the bills the workstation listed
-- (settle.sql: the customer's unpaid bills up to the largest listed id, whose
-- count, volume, water fee, surcharge, late fee and due must be what was
-- sent, to the fen); a repeat, a retry after a lost answer and a list older
-- than the bills are refused that way.
--
-- Arguments arrive as the texts the workstations send, read by the parsers
-- of 00_args.sql; a value that is not what it should be is refused with a
-- text, never raised. No amount below zero is taken (a deposit's is refused
-- as the deposit dialog refuses it; the paying functions answer
-- negative_amount_text(), and for bills settle.sql's negative_bill_text()).
-- Every function
-- takes the customer's row lock before it reads what it decides on, and a
-- refusal writes nothing.

-- ---- deposit ---------------------------------------------------------------

-- A deposit of p_amount onto the balance of customer p_usernum, taken by the
-- operator p_mnum (name p_man) at the server time p_time (within
-- clock_tolerance() of the catalog's clock), with the invoice number p_fanum
-- (digits, at most 30; may be empty). The deposit records the customer's
-- name and address as the register holds them (the workstation sends the
-- same texts from its list in p_username and p_homework). Customers paid by
-- bank deduction take no deposits.
--
-- p_request, when given, is the deposit dialog's key of this deposit (1 to
-- 64 letters, digits and "-"; a new one for every deposit it means to take).
-- The first call with a key stores it with its answer (deposit_request); a
-- repeat of the key, such as the dialog's retry after an answer lost on the
-- way, deposits nothing and says so: errs "本笔预存款已经记录,没有重复收款!"
-- with mtx the balance the first call left (the only answer with a text and
-- a balance, by which the dialog tells that nothing was taken again). A
-- key sent again for another customer or amount is refused. Without a key
-- (the eight arguments of older workstations) every call deposits.
set local client_min_messages = warning;
drop function if exists inmoney(text, text, text, text, text, text, text, text);
reset client_min_messages;
create or replace function inmoney(p_usernum text, p_amount text, p_man text, p_mnum text, p_time text,
                                   p_fanum text, p_username text, p_homework text, p_request text default null)
returns table (errs text, mtx numeric)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_amount numeric := arg_money(p_amount);
    v_time text := arg_time(p_time);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_fanum text := btrim(coalesce(p_fanum, ''), blanks);
    v_key text := nullif(btrim(coalesce(p_request, ''), blanks), '');
    u record;
    r deposit_request;
    v_balance numeric;
    v_bid integer;
begin
    -- The operator bound to the session is the collector.
    if session_refusal('inmoney', p_mnum) is not null then
        return query select session_refusal('inmoney', p_mnum), null::numeric;
        return;
    end if;
    v_man := session_operator_name();
    v_mnum := session_operator();
    if v_key is not null and v_key !~ '^[0-9A-Za-z-]{1,64}$' then
        return query select '收款请求编号不正确!'::text, null::numeric;
        return;
    end if;
    -- A repeat is answered before anything else is judged: the first call
    -- has decided.
    if v_key is not null then
        select * into r from deposit_request q where q.request_key = v_key;
        if found then
            return query select * from prepaid_repeat(r, v_user, v_amount);
            return;
        end if;
    end if;
    if v_user = '' then
        return query select '请双击左边的用户表选中相应的用户!'::text, null::numeric;
        return;
    end if;
    if v_amount is null or v_amount <= 0 then
        return query select '填写的[本次存款]金额不正确.'::text, null::numeric;
        return;
    end if;
    if v_time is null then
        return query select '收款时间不正确!'::text, null::numeric;
        return;
    end if;
    if length(v_mnum) > 5 or length(v_man) > 10 then
        return query select '收款员不正确!'::text, null::numeric;
        return;
    end if;
    if v_fanum !~ '^[0-9]{0,30}$' then
        return query select '发票编号只能是30位以内的数字!'::text, null::numeric;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text(), null::numeric;
        return;
    end if;

    select w.usbank, w.umoneys, w.username, w.homework into u
    from wa_user w where w.usernum = v_user for update;
    if not found then
        return query select ('用户[' || v_user || ']不存在!')::text, null::numeric;
        return;
    end if;
    if u.usbank = 1 then
        return query select '银行代扣用户不能预存!'::text, null::numeric;
        return;
    end if;
    if u.umoneys + v_amount > 999999999999.99 then
        return query select '预存后的余额超出范围!'::text, null::numeric;
        return;
    end if;
    -- The key is taken before the deposit is written: a second call with it
    -- that got here at the same time waits for this one's commit and then
    -- finds it taken.
    if v_key is not null then
        insert into deposit_request (request_key, usernum, amount, bid, mtx, dates)
        values (v_key, v_user, v_amount, 0, 0, v_time)
        on conflict do nothing;
        if not found then
            select * into r from deposit_request q where q.request_key = v_key;
            return query select * from prepaid_repeat(r, v_user, v_amount);
            return;
        end if;
    end if;

    insert into na_cbna (usernum, username, homework, man, mnum, dates, bmoney, fa_num)
    values (v_user, u.username, u.homework, v_man, v_mnum, v_time, v_amount, v_fanum)
    returning na_cbna.bid into v_bid;
    update wa_user w set umoneys = w.umoneys + v_amount where w.usernum = v_user
    returning w.umoneys into v_balance;
    if v_key is not null then
        update deposit_request q set bid = v_bid, mtx = v_balance where q.request_key = v_key;
    end if;
    return query select '0'::text, v_balance;
end
$$;

-- The answer to a repeated deposit request r, when the repeat names the
-- same customer and amount: "本笔预存款已经记录,没有重复收款!" with the
-- balance the first call left; a refusal otherwise. Internal
-- (db/grants.sql).
create or replace function prepaid_repeat(r deposit_request, p_usernum text, p_amount numeric)
returns table (errs text, mtx numeric)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select case when r.usernum = p_usernum and r.amount = p_amount then '本笔预存款已经记录,没有重复收款!'
                else '收款请求编号已用于另一笔存款,请重新收款!' end,
           case when r.usernum = p_usernum and r.amount = p_amount then r.mtx end
$$;

-- ---- paying listed bills ---------------------------------------------------

-- Pays the listed bills of p_usernum from the prepaid balance, as of the day
-- of the server time p_time (within clock_tolerance() of the catalog's
-- clock). The texts, in order: customer number, name,
-- address, server time "yyyy-mm-dd hh:nn:ss", water fee, surcharge, late
-- fee, due, amount paid (the due again), volume, collector's name and
-- operator number, largest listed bill id, number of listed bills, balance as
-- listed. The stored balance B must be the one listed and cover the due D:
-- the payment (type 1) records D as due, amount and the part from the
-- balance, a deduction of D (sx_money B - D) is linked to it, and the
-- balance becomes B - D. Name and address of the payment are the customer's
-- as stored.
create or replace function inmoney_money(p_usernum text, p_username text, p_homework text, p_time text,
                                         p_water text, p_surcharge text, p_late_fee text, p_due text,
                                         p_paid text, p_volume text, p_man text, p_mnum text, p_max_nid text,
                                         p_count text, p_balance text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    malformed constant text := '收费数据格式错误,请重新查询!';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_time text := arg_time(p_time);
    v_water numeric := arg_money(p_water);
    v_surcharge numeric := arg_money(p_surcharge);
    v_late_fee numeric := arg_money(p_late_fee);
    v_due numeric := arg_money(p_due);
    v_paid numeric := arg_money(p_paid);
    v_volume bigint := arg_int(p_volume);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_max_nid bigint := arg_int(p_max_nid);
    v_count bigint := arg_int(p_count);
    v_listed numeric := arg_money(p_balance);
    v_day text;
    v_refusal text;
    v_mid integer;
    u record;
begin
    -- The operator bound to the session is the collector.
    if session_refusal('inmoney_money', p_mnum) is not null then
        return query select session_refusal('inmoney_money', p_mnum), null::text, null::integer;
        return;
    end if;
    v_man := session_operator_name();
    v_mnum := session_operator();
    if v_user = '' or v_time is null
       or v_water is null or v_surcharge is null or v_late_fee is null or v_due is null or v_paid is null
       or v_volume is null or v_volume not between 0 and 2147483647
       or v_max_nid is null or v_max_nid not between 0 and 2147483647
       or v_count is null or v_count not between 0 and 2147483647
       or v_listed is null or length(v_man) > 10 or length(v_mnum) > 5 then
        return query select malformed, null::text, null::integer;
        return;
    end if;
    if v_water < 0 or v_surcharge < 0 or v_late_fee < 0 or v_due < 0 or v_paid < 0 or v_listed < 0 then
        return query select negative_amount_text(), null::text, null::integer;
        return;
    end if;
    if v_paid <> v_due then
        return query select malformed, null::text, null::integer;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text(), null::text, null::integer;
        return;
    end if;
    v_day := left(v_time, 10);

    select c.usernum, c.username, c.homework, c.umoneys into u
    from wa_user c where c.usernum = v_user
    for update;
    if not found then
        return query select '用户户号[' || v_user || ']不存在!', null::text, null::integer;
        return;
    end if;

    v_refusal := settle_check(v_user, v_day, v_max_nid, v_count, v_volume, v_water, v_surcharge, v_late_fee, v_due);
    if v_refusal is not null then
        return query select v_refusal, null::text, null::integer;
        return;
    end if;
    -- The stored balance decides; the workstation's only has to agree.
    if u.umoneys <> v_listed then
        return query select '用户余额已变化,请重新查询!'::text, null::text, null::integer;
        return;
    end if;
    if u.umoneys < v_due then
        return query select '用户余额不足以支付水费!'::text, null::text, null::integer;
        return;
    end if;

    insert into wa_mx (usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money, wa_num,
                       ys_money, all_money, kf_money, fa_num, ispx, type0, znjdate)
    values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_water, v_surcharge, v_late_fee, v_volume,
            v_due, v_due, v_due, '', 0, 1, v_day)
    returning wa_mx.mid into v_mid;
    insert into na_ckbs (usernum, username, homework, man, mnum, dates, moneys, sx_money, mid)
    values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_due, u.umoneys - v_due, v_mid);
    update wa_user c set umoneys = c.umoneys - v_due where c.usernum = u.usernum;
    perform settle_move(v_user, v_max_nid, v_count, v_mid);

    return query select '0'::text, (u.umoneys - v_due)::text, v_mid;
end
$$;

-- Records the listed bills of p_usernum as paid by bank deduction, with the
-- late fee as of the settlement day p_day ("yyyy-mm-dd"). The texts, in
-- order: customer number, name, address, server time, settlement day, water
-- fee, surcharge, late fee, due, amount paid (the due again), volume,
-- collector's name and operator number, largest listed bill id, number of
-- listed bills. The payment (type 2) is dated by the server time (within
-- clock_tolerance() of the catalog's clock) and keeps the chosen settlement
-- day as znjdate; the balance is not touched. Only a
-- customer whose fees the bank deducts (usbank 1) is paid this way.
create or replace function bank_money(p_usernum text, p_username text, p_homework text, p_time text, p_day text,
                                      p_water text, p_surcharge text, p_late_fee text, p_due text, p_paid text,
                                      p_volume text, p_man text, p_mnum text, p_max_nid text, p_count text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    malformed constant text := '收费数据格式错误,请重新查询!';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_time text := arg_time(p_time);
    v_day text := arg_day(p_day);
    v_water numeric := arg_money(p_water);
    v_surcharge numeric := arg_money(p_surcharge);
    v_late_fee numeric := arg_money(p_late_fee);
    v_due numeric := arg_money(p_due);
    v_paid numeric := arg_money(p_paid);
    v_volume bigint := arg_int(p_volume);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_max_nid bigint := arg_int(p_max_nid);
    v_count bigint := arg_int(p_count);
    v_refusal text;
    v_mid integer;
    u record;
begin
    -- The operator bound to the session is the collector.
    if session_refusal('bank_money', p_mnum) is not null then
        return query select session_refusal('bank_money', p_mnum), null::text, null::integer;
        return;
    end if;
    v_man := session_operator_name();
    v_mnum := session_operator();
    if v_day is null then
        return query select '银行代扣结算日期不正确!'::text, null::text, null::integer;
        return;
    end if;
    if v_user = '' or v_time is null
       or v_water is null or v_surcharge is null or v_late_fee is null or v_due is null or v_paid is null
       or v_volume is null or v_volume not between 0 and 2147483647
       or v_max_nid is null or v_max_nid not between 0 and 2147483647
       or v_count is null or v_count not between 0 and 2147483647
       or length(v_man) > 10 or length(v_mnum) > 5 then
        return query select malformed, null::text, null::integer;
        return;
    end if;
    if v_water < 0 or v_surcharge < 0 or v_late_fee < 0 or v_due < 0 or v_paid < 0 then
        return query select negative_amount_text(), null::text, null::integer;
        return;
    end if;
    if v_paid <> v_due then
        return query select malformed, null::text, null::integer;
        return;
    end if;
    if arg_now(v_time) is null then
        return query select clock_mismatch_text(), null::text, null::integer;
        return;
    end if;

    select c.usernum, c.username, c.homework, c.umoneys, c.usbank into u
    from wa_user c where c.usernum = v_user
    for update;
    if not found then
        return query select '用户户号[' || v_user || ']不存在!', null::text, null::integer;
        return;
    end if;
    if u.usbank <> 1 then
        return query select '用户不属于[银行代扣]用户!'::text, null::text, null::integer;
        return;
    end if;

    v_refusal := settle_check(v_user, v_day, v_max_nid, v_count, v_volume, v_water, v_surcharge, v_late_fee, v_due);
    if v_refusal is not null then
        return query select v_refusal, null::text, null::integer;
        return;
    end if;

    insert into wa_mx (usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money, wa_num,
                       ys_money, all_money, kf_money, fa_num, ispx, type0, znjdate)
    values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_water, v_surcharge, v_late_fee, v_volume,
            v_due, v_due, 0, '', 0, 2, v_day)
    returning wa_mx.mid into v_mid;
    perform settle_move(v_user, v_max_nid, v_count, v_mid);

    return query select '0'::text, u.umoneys::text, v_mid;
end
$$;
