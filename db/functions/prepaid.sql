-- Prepaid balances: taking a deposit onto a balance.
--
--   inmoney   one deposit: a na_cbna row and the balance raised; answers
--             errs and mtx (the new balance)
--
-- Arguments arrive as the texts the workstations send; a value that is not
-- what it should be is refused with a text, never raised. Every function
-- takes the customer's row lock before it reads what it decides on, and a
-- refusal writes nothing.

-- ---- helpers -------------------------------------------------------------

-- A server time written exactly "yyyy-mm-dd hh:nn:ss" that is a time of the
-- calendar (ASCII blanks around dropped), or null.
create or replace function prepaid_time(t text) returns text
language sql immutable parallel safe
set search_path = pg_catalog, public
as $$
    select case
        when v ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$'
             and left(v, 4) <> '0000' then
            case when substr(v, 9, 2)::integer
                      <= extract(day from make_date(substr(v, 1, 4)::integer, substr(v, 6, 2)::integer, 1)
                                          + interval '1 month - 1 day')::integer
                 then v end
        end
    from (select btrim(t, E' \t\r\n') as v) x
$$;

-- An amount above 0 with at most two decimals that numeric(14,2) holds
-- ("  100.00", "5", "0.5"), or null.
create or replace function prepaid_amount(t text) returns numeric
language sql immutable parallel safe
set search_path = pg_catalog, public
as $$
    select case when v ~ '^[0-9]{1,12}(\.[0-9]{1,2})?$' then
               case when v::numeric > 0 then v::numeric end
           end
    from (select btrim(t, E' \t\r\n') as v) x
$$;

-- ---- deposit ---------------------------------------------------------------

-- A deposit of p_amount onto the balance of customer p_usernum, taken by the
-- operator p_mnum (name p_man) at the server time p_time, with the invoice
-- number p_fanum (may be empty). The deposit records the customer's name and
-- address as the register holds them (the workstation sends the same texts
-- from its list in p_username and p_homework). Customers paid by bank
-- deduction take no deposits.
create or replace function inmoney(p_usernum text, p_amount text, p_man text, p_mnum text, p_time text,
                                   p_fanum text, p_username text, p_homework text)
returns table (errs text, mtx numeric)
language plpgsql volatile security definer
set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
    blanks constant text := E' \t\r\n';
    v_user text := btrim(coalesce(p_usernum, ''), blanks);
    v_amount numeric := prepaid_amount(p_amount);
    v_time text := prepaid_time(p_time);
    v_man text := btrim(coalesce(p_man, ''), blanks);
    v_mnum text := btrim(coalesce(p_mnum, ''), blanks);
    v_fanum text := btrim(coalesce(p_fanum, ''), blanks);
    u record;
    v_balance numeric;
begin
    if v_user = '' then
        return query select '请双击左边的用户表选中相应的用户!'::text, null::numeric;
        return;
    end if;
    if v_amount is null then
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
    if length(v_fanum) > 30 then
        return query select '发票编号不能超过30位!'::text, null::numeric;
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

    insert into na_cbna (usernum, username, homework, man, mnum, dates, bmoney, fa_num)
    values (v_user, u.username, u.homework, v_man, v_mnum, v_time, v_amount, v_fanum);
    update wa_user w set umoneys = w.umoneys + v_amount where w.usernum = v_user
    returning w.umoneys into v_balance;
    return query select '0'::text, v_balance;
end
$$;
