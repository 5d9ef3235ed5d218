-- The late fee of one bill as of a day: the catalog's copy of the client's
-- CalcLateFee (client/rules/tariff.cpp). Both follow one rule and are
-- tested against one table of cases; change them together.
--
--   calc_late_fee(zisuse, ztype, zdate, zmoney, amount, read_date, as_of)
--
-- zisuse..zmoney: the rule copy a bill carries; amount: the amount the rate
-- applies to (water fee + surcharge of the bill, any number of decimals);
-- read_date, as_of: days written exactly "yyyy-mm-dd" (ASCII blanks around
-- ignored).
--
-- The last fee-free day is the first day of the month after the reading plus
-- (zdate - 1) days, by plain day arithmetic (day 31 after a January reading
-- spills into March). The fee counts from the day after it:
--   ztype 0: amount * zmoney per mille * days; 1: zmoney * days; 2: zmoney once.
-- Rounded once, half away from zero, to the fen.
--
-- Null means "no fee can be charged": the rule is off, a kind other than
-- 0..2, a day that is no day, an amount or a fee beyond what a bigint count of
-- fen holds (as the client's Money). On or before the last fee-free day the
-- fee is 0.00.
create or replace function calc_late_fee(zisuse integer, ztype integer, zdate integer, zmoney numeric,
                                         amount numeric, read_date text, as_of text)
returns numeric language plpgsql immutable parallel safe
as $$
declare
    blanks constant text := E' \t\r\n';
    fen_limit constant numeric := 92233720368547758.07;
    r text := btrim(read_date, blanks);
    t text := btrim(as_of, blanks);
    ry integer; rm integer; rd integer;
    ty integer; tm integer; td integer;
    days bigint;
    fee numeric;
begin
    if coalesce(zisuse, 0) = 0 or ztype is null or ztype not in (0, 1, 2) or zdate is null
       or zmoney is null or amount is null or abs(round(amount, 2)) > fen_limit
       or r is null or r !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
       or t is null or t !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' then
        return null;
    end if;
    ry := substr(r, 1, 4)::integer; rm := substr(r, 6, 2)::integer; rd := substr(r, 9, 2)::integer;
    ty := substr(t, 1, 4)::integer; tm := substr(t, 6, 2)::integer; td := substr(t, 9, 2)::integer;
    -- Year 0000, month 13, 30 February are no days.
    if ry < 1 or rm not between 1 and 12 or ty < 1 or tm not between 1 and 12
       or rd not between 1 and extract(day from make_date(ry, rm, 1) + interval '1 month - 1 day')
       or td not between 1 and extract(day from make_date(ty, tm, 1) + interval '1 month - 1 day') then
        return null;
    end if;
    -- Days after the last fee-free day; a bigint, so that no day number of
    -- the rule can leave the range of dates.
    days := (make_date(ty, tm, td) - make_date(ry + rm / 12, rm % 12 + 1, 1))::bigint - (zdate::bigint - 1);
    if days <= 0 then
        return 0.00;
    end if;
    -- Products only: numeric multiplication is exact, a division could round
    -- before the one rounding at the end.
    fee := case ztype
        when 0 then round(amount * round(zmoney, 2) * days * 0.001, 2)
        when 1 then round(round(zmoney, 2) * days, 2)
        else round(zmoney, 2)
    end;
    if abs(fee) > fen_limit then
        return null;
    end if;
    return fee;
end
$$;
