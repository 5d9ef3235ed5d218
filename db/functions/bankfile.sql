-- The bank withholding file: recording each exported row and settling it
-- once (bank_line, db/schema/12_bank_line.sql).
--
--   bank_export_line(asof, usernum, banknum, username, amount, max_nid,
--                    bills, volume, water, surcharge, late_fee, time)
--       -> errs, lid
--       Records one row of the file the workstation is writing: the
--       customer's bills up to max_nid as of asof must be what the list
--       showed (count, largest id, volume, water fee, surcharge, late fee
--       and amount, to the fen; settle_totals), the customer must still pay
--       by bank deduction with the account and name sent; otherwise "列表已过
--       期,请重新查询" and nothing is written. An amount below zero, or a bill
--       with a price, surcharge or late-fee value below zero, is refused
--       (settle.sql). An open line of the same
--       customer and day is replaced. The workstation calls it for every row
--       inside one transaction and commits only after the file is saved.
--       time is the moment of the export: a time of the calendar within
--       clock_tolerance() of the catalog's clock (else clock_mismatch_text()).
--
--   bank_settle_line(lid, time, man, mnum) -> errs, mtx, mid
--       Settles one open line with one bank deduction: the customer is
--       locked, then the line (refused unless open), then bank_money records
--       the payment with the line's figures and the line's day as the
--       settlement day (it refuses unless the bill set is exactly the line's);
--       the line becomes settled with the payment's id. A line settled before
--       answers "已扣款" and charges nothing. The time is checked against the
--       catalog's clock by bank_money. Undoing the payment opens the line
--       again (refunds.sql), and it can be settled again.
--
-- Who writes: each function here first asks session_refusal, which holds the
-- operator bound to this session (session_operator()) against the right the
-- rights map gives it (session_has_right(n), db/functions/operator_rights.sql);
-- an unbound session or a missing right changes nothing.

create or replace function bank_export_line(p_asof text, p_usernum text, p_banknum text, p_username text,
                                            p_amount text, p_max_nid text, p_bills text, p_volume text,
                                            p_water text, p_surcharge text, p_late_fee text, p_time text)
returns table (errs text, lid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    stale constant text := '列表已过期,请重新查询';
    v_day text := arg_day(p_asof);
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_banknum text := btrim(coalesce(p_banknum, ''), blanks);
    v_username text := btrim(coalesce(p_username, ''), blanks);
    v_amount numeric := arg_money(p_amount);
    v_max_nid bigint := arg_int(p_max_nid);
    v_bills bigint := arg_int(p_bills);
    v_volume bigint := arg_int(p_volume);
    v_water numeric := arg_money(p_water);
    v_surcharge numeric := arg_money(p_surcharge);
    v_late_fee numeric := arg_money(p_late_fee);
    v_time text := arg_time(p_time);
    v_refusal text;
    u record;
    t record;
    v_lid integer;
begin
    if session_refusal('bank_export_line') is not null then
        return query select session_refusal('bank_export_line'), 0;
        return;
    end if;
    if v_day is null or v_amount is null or v_max_nid is null or v_max_nid not between 1 and 2147483647
       or v_bills is null or v_bills not between 1 and 2147483647 or v_volume is null or v_volume < 0
       or v_water is null or v_surcharge is null or v_late_fee is null then
        return query select '导出数据格式错误,请重新查询'::text, 0;
        return;
    end if;
    if v_amount < 0 or v_water < 0 or v_surcharge < 0 or v_late_fee < 0 then
        return query select negative_amount_text(), 0;
        return;
    end if;
    v_refusal := arg_now_refusal(p_time, '导出数据格式错误,请重新查询');
    if v_refusal is not null then
        return query select v_refusal, 0;
        return;
    end if;
    select c.usernum, c.usbank, btrim(c.banknum, blanks) as banknum, btrim(c.username, blanks) as username into u
    from wa_user c where c.usernum = v_user for update;
    if not found or u.usbank <> 1 or u.banknum <> v_banknum or u.username <> v_username then
        return query select stale, 0;
        return;
    end if;
    if settle_negative(v_user, v_max_nid) then
        return query select negative_bill_text(), 0;
        return;
    end if;
    select * into t from settle_totals(v_user, v_day, v_max_nid);
    if t.bills <> v_bills or t.max_nid <> v_max_nid or t.volume <> v_volume or t.water <> v_water
       or t.surcharge <> v_surcharge or t.late_fee <> v_late_fee or t.due <> v_amount then
        return query select stale, 0;
        return;
    end if;

    update bank_line l set state = 2 where l.asof = v_day and l.usernum = v_user and l.state = 0;
    insert into bank_line (asof, usernum, banknum, username, amount, max_nid, bills, volume, water, surcharge,
                           late_fee, exported)
    values (v_day, v_user, v_banknum, v_username, v_amount, v_max_nid, v_bills, v_volume, v_water, v_surcharge,
            v_late_fee, v_time)
    returning bank_line.lid into v_lid;
    return query select '0'::text, v_lid;
end
$$;

create or replace function bank_settle_line(p_lid text, p_time text, p_man text, p_mnum text)
returns table (errs text, mtx text, mid integer)
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
#variable_conflict use_column
declare
    v_lid bigint := arg_int(p_lid);
    v_user text;
    u record;
    l record;
    r record;
begin
    -- bank_money records the operator bound to the session.
    if session_refusal('bank_settle_line', p_mnum) is not null then
        return query select session_refusal('bank_settle_line', p_mnum), null::text, null::integer;
        return;
    end if;
    if v_lid between 1 and 2147483647 then
        select b.usernum into v_user from bank_line b where b.lid = v_lid;
    end if;
    if v_user is null then
        return query select '无此导出记录'::text, null::text, null::integer;
        return;
    end if;
    -- The customer first, then the line.
    select c.username, c.homework into u from wa_user c where c.usernum = v_user for update;
    select * into l from bank_line b where b.lid = v_lid for update;
    if l.state = 1 then
        return query select '已扣款'::text, null::text, l.mid;
        return;
    elsif l.state <> 0 then
        return query select '导出记录已被替换,请重新导入'::text, null::text, null::integer;
        return;
    end if;
    select * into r
    from bank_money(l.usernum, u.username, u.homework, p_time, l.asof, l.water::text, l.surcharge::text,
                    l.late_fee::text, l.amount::text, l.amount::text, l.volume::text, p_man, p_mnum,
                    l.max_nid::text, l.bills::text) b;
    if r.errs is distinct from '0' then
        return query select coalesce(r.errs, '银行代扣确认失败'), r.mtx::text, null::integer;
        return;
    end if;
    update bank_line b set state = 1, mid = r.mid, settled = arg_time(p_time)
    where b.lid = v_lid;
    return query select '0'::text, r.mtx::text, r.mid;
end
$$;
