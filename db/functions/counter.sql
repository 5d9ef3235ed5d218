-- Counter charging: finding the customers who have unpaid bills, and paying
-- all of a customer's listed bills in cash, or in cash after the prepaid
-- balance.
--
--   get_money_num(usernum), get_money_name(pattern), get_money_homework(pattern)
--       One row per customer with an unpaid bill whose fees the bank does not
--       deduct (usbank 0), in customer-number order: usernum, username,
--       watchnum, tel, homework, type0 (the price class, '' when none) and
--       umoneys (the balance as exact text, "10.00"). The number is matched
--       exactly (ASCII blanks around dropped); name and address by
--       "ilike pattern escape ''", the pattern as the workstation wrapped it
--       ("%" + keyword + "%"; wildcards typed in the keyword stay wildcards).
--
--   windows_money(17 texts), win_and_kf_money(the same 17 texts)
--       -> errs, mtx, mid
--       The texts, in order: customer number, name, address, server time
--       "yyyy-mm-dd hh:nn:ss", water fee, surcharge, late fee, due (two
--       decimals), cash to pay (one decimal), volume, invoice flag (1 or 0),
--       invoice number, collector's name, collector's operator number,
--       largest listed bill id, number of listed bills, balance as listed.
--       errs "0" on success, else the text the operator is shown; mtx the
--       customer's balance afterwards; mid the new payment. A refusal writes
--       nothing (mtx and mid null).
--
-- Both settle exactly the bills the workstation listed (settle.sql) with the
-- late fee as of the day of the server time, which the payment keeps as
-- znjdate. The server time must be within clock_tolerance() of the
-- catalog's clock (00_args.sql), else clock_mismatch_text() refuses it. windows_money takes no balance: the stored balance must be 0 and
-- what was listed. win_and_kf_money uses a balance B with 0 < B < due: the
-- payment records kf_money B and all_money cash + B, a deduction of B
-- (sx_money 0) is linked to it, and the balance becomes 0. A balance that
-- covers the due is deducted elsewhere. In both, the cash to pay must be
-- round(due - B, 1); a balance other than the one listed refuses the charge.
-- An amount sent below zero is refused (negative_amount_text()), and so is a
-- bill set with a price, surcharge or late-fee value below zero (settle.sql;
-- the refusal names the bill, an older catalog's, to collect in 特殊情况收费
-- with corrected figures before the others are charged here).
-- The payment is type 0 (cash); its name and address are the customer's as
-- stored when it is paid; the invoice number is kept only with flag 1.

create or replace function get_money_num(p text)
returns table (usernum text, username text, watchnum text, tel text, homework text, type0 text, umoneys text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, u.watchnum::text, u.tel::text, u.homework::text,
           coalesce(u.type0::text, ''), u.umoneys::text
    from public.wa_user u
    where u.usernum = btrim(coalesce(p, ''), E' \t\r\n') and u.usbank = 0
      and exists (select 1 from public.wa_wnum w where w.usernum = u.usernum and w.ly = 1)
    order by u.usernum
$$;

create or replace function get_money_name(p text)
returns table (usernum text, username text, watchnum text, tel text, homework text, type0 text, umoneys text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, u.watchnum::text, u.tel::text, u.homework::text,
           coalesce(u.type0::text, ''), u.umoneys::text
    from public.wa_user u
    where u.username ilike p escape '' and u.usbank = 0
      and exists (select 1 from public.wa_wnum w where w.usernum = u.usernum and w.ly = 1)
    order by u.usernum
$$;

create or replace function get_money_homework(p text)
returns table (usernum text, username text, watchnum text, tel text, homework text, type0 text, umoneys text)
language sql stable
set search_path = pg_catalog, public, pg_temp
as $$
    select u.usernum::text, u.username::text, u.watchnum::text, u.tel::text, u.homework::text,
           coalesce(u.type0::text, ''), u.umoneys::text
    from public.wa_user u
    where u.homework ilike p escape '' and u.usbank = 0
      and exists (select 1 from public.wa_wnum w where w.usernum = u.usernum and w.ly = 1)
    order by u.usernum
$$;

-- The body of both counter functions; p_use_balance chooses
-- win_and_kf_money's way with the balance. Internal (db/grants.sql). The two
-- are PL/pgSQL so that their one statement is planned once per session, not
-- at every charge as an SQL function's would be.
--
-- No search_path of its own: only the two, whose path is pinned, call it,
-- and every name in it is qualified or built in. A setting of a function's
-- own is undone and redone around each call, and the catalog's search path
-- is then worked out again for the next statement on either side; the
-- helpers it calls (settle.sql) go without one for the same reason.
create or replace function counter_charge(p_use_balance boolean, p_usernum text, p_username text,
                                          p_homework text, p_time text, p_water text, p_surcharge text,
                                          p_late_fee text, p_due text, p_cash text, p_volume text,
                                          p_invoice text, p_fa_num text, p_man text, p_mnum text,
                                          p_max_nid text, p_count text, p_balance text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    malformed constant text := '收费数据格式错误,请重新查询!';
    balance_changed constant text := '用户余额已变化,请重新查询!';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_time text := public.arg_time(p_time);
    v_day text := left(v_time, 10);
    v_water numeric := public.arg_money(p_water);
    v_surcharge numeric := public.arg_money(p_surcharge);
    v_late_fee numeric := public.arg_money(p_late_fee);
    v_due numeric := public.arg_money(p_due);
    v_cash numeric := public.arg_money(p_cash);
    v_volume bigint := public.arg_int(p_volume);
    v_invoice text := btrim(coalesce(p_invoice, ''), blanks);
    v_fa_num text := btrim(coalesce(p_fa_num, ''), blanks);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_max_nid bigint := public.arg_int(p_max_nid);
    v_count bigint := public.arg_int(p_count);
    v_listed numeric := public.arg_money(p_balance);
    v_refusal text;
    v_from_balance numeric;
    v_mid integer;
    u record;
begin
    -- The operator bound to the session, with the counter's right, is the collector.
    -- (session_check: session_refusal(function, p_mnum), session_operator()
    -- and session_operator_name() in one lookup.)
    select c.refusal, c.mname, c.mnum into v_refusal, v_man, v_mnum
    from public.session_check(case when p_use_balance then 'win_and_kf_money' else 'windows_money' end, p_mnum) c;
    if v_refusal is not null then
        return query select v_refusal, null::text, null::integer;
        return;
    end if;
    if v_time is null
       or v_water is null or v_surcharge is null or v_late_fee is null or v_due is null or v_cash is null
       or v_volume is null or v_volume not between 0 and 2147483647
       or v_max_nid is null or v_max_nid not between 0 and 2147483647
       or v_count is null or v_count not between 0 and 2147483647
       or v_listed is null
       or v_invoice not in ('0', '1')
       or v_user = '' or length(v_man) > 10 or length(v_mnum) > 5 then
        return query select malformed, null::text, null::integer;
        return;
    end if;
    -- (The cash is judged against the due and the balance below: a balance
    -- that covers the due is refused there with its own text.)
    if v_water < 0 or v_surcharge < 0 or v_late_fee < 0 or v_due < 0 or v_listed < 0 then
        return query select public.negative_amount_text(), null::text, null::integer;
        return;
    end if;
    if v_invoice = '1' and v_fa_num = '' then
        return query select '请填写发票号码!'::text, null::text, null::integer;
        return;
    end if;
    if v_invoice = '1' and v_fa_num !~ '^[0-9]{1,30}$' then
        return query select '发票号码只能是30位以内的数字!'::text, null::text, null::integer;
        return;
    end if;
    if v_invoice = '0' then
        v_fa_num := '';
    end if;
    -- The moment of the payment is the catalog's: a time far from its clock
    -- (a workstation's own calendar, a sheet left open) is refused.
    if public.arg_now(v_time) is null then
        return query select public.clock_mismatch_text(), null::text, null::integer;
        return;
    end if;

    select c.usernum, c.username, c.homework, c.umoneys into u
    from public.wa_user c where c.usernum = v_user
    for update;
    if not found then
        return query select '用户户号[' || v_user || ']不存在!', null::text, null::integer;
        return;
    end if;

    v_refusal := public.settle_check(v_user, v_day, v_max_nid, v_count, v_volume, v_water, v_surcharge, v_late_fee, v_due);
    if v_refusal is not null then
        return query select v_refusal, null::text, null::integer;
        return;
    end if;

    -- The balance is the stored one; the workstation's only has to agree.
    if u.umoneys <> v_listed then
        return query select balance_changed, null::text, null::integer;
        return;
    end if;
    if p_use_balance then
        if u.umoneys <= 0 then
            return query select balance_changed, null::text, null::integer;
            return;
        end if;
        if u.umoneys >= v_due then
            return query select '用户余额足够支付水费,请转到[预存扣款]处执行扣费.'::text, null::text, null::integer;
            return;
        end if;
        v_from_balance := u.umoneys;
    else
        if u.umoneys <> 0 then
            return query select balance_changed, null::text, null::integer;
            return;
        end if;
        v_from_balance := 0;
    end if;
    if v_cash <> round(v_due - v_from_balance, 1) then
        return query select balance_changed, null::text, null::integer;
        return;
    end if;

    insert into public.wa_mx (usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money, wa_num,
                       ys_money, all_money, kf_money, fa_num, ispx, type0, znjdate)
    values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_water, v_surcharge, v_late_fee, v_volume,
            v_due, v_cash + v_from_balance, v_from_balance, v_fa_num, v_invoice::smallint, 0, v_day)
    returning wa_mx.mid into v_mid;
    if v_from_balance > 0 then
        insert into public.na_ckbs (usernum, username, homework, man, mnum, dates, moneys, sx_money, mid)
        values (u.usernum, u.username, u.homework, v_man, v_mnum, v_time, v_from_balance,
                u.umoneys - v_from_balance, v_mid);
        update public.wa_user c set umoneys = c.umoneys - v_from_balance where c.usernum = u.usernum;
    end if;
    perform public.settle_move(v_user, v_max_nid, v_count, v_mid);

    return query select '0'::text, (u.umoneys - v_from_balance)::text, v_mid;
end
$$;
revoke all on function counter_charge(boolean, text, text, text, text, text, text, text, text, text, text, text,
                                      text, text, text, text, text, text) from public;

create or replace function windows_money(p_usernum text, p_username text, p_homework text, p_time text,
                                         p_water text, p_surcharge text, p_late_fee text, p_due text,
                                         p_cash text, p_volume text, p_invoice text, p_fa_num text, p_man text,
                                         p_mnum text, p_max_nid text, p_count text, p_balance text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return query select * from public.counter_charge(false, p_usernum, p_username, p_homework, p_time, p_water,
                                                     p_surcharge, p_late_fee, p_due, p_cash, p_volume, p_invoice,
                                                     p_fa_num, p_man, p_mnum, p_max_nid, p_count, p_balance);
end
$$;

create or replace function win_and_kf_money(p_usernum text, p_username text, p_homework text, p_time text,
                                            p_water text, p_surcharge text, p_late_fee text, p_due text,
                                            p_cash text, p_volume text, p_invoice text, p_fa_num text, p_man text,
                                            p_mnum text, p_max_nid text, p_count text, p_balance text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return query select * from public.counter_charge(true, p_usernum, p_username, p_homework, p_time, p_water,
                                                     p_surcharge, p_late_fee, p_due, p_cash, p_volume, p_invoice,
                                                     p_fa_num, p_man, p_mnum, p_max_nid, p_count, p_balance);
end
$$;
