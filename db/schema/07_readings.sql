-- Readings: one reading per customer and month, and when a meter change was
-- recorded.
--
-- A customer has at most one reading of a month, whether it is still a
-- reading sheet, an unpaid bill (both wa_wnum) or a paid bill (wa_kkva). The
-- reading functions keep that under the customer's row lock, counting both
-- tables; the unique index below stands behind them for the table that holds
-- the sheets. Both indexes also serve the month tests (left(dates, 7) = ?) of
-- the reading lists.
create unique index if not exists wa_wnum_user_month on wa_wnum (usernum, left(dates, 7));
create index if not exists wa_kkva_user_month on wa_kkva (usernum, left(dates, 7));

-- The server time the change was recorded at ("yyyy-mm-dd hh:nn:ss"); dates
-- keeps the day the meter was changed, which the history filters on.
alter table wa_chnum add column if not exists optime varchar(19) collate "C" not null default ''
    check (optime = '' or optime ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$');
-- Changes of a customer after a day: billing moves the last reading forward
-- only when no meter change is dated after the reading.
create index if not exists wa_chnum_user_dates on wa_chnum (usernum, dates);
