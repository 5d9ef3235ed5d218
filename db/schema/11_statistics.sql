-- Indexes of the statistics (db/functions/statistics.sql).
--
-- Every statistic reads the rows of one period (a day, a month or a year):
-- a range on a text day or time column, never a test on part of it. The
-- ledgers of a year read the bills by their reading day and the payments by
-- their time; these indexes carry the columns they sum, so a year is an
-- index-only range scan instead of a pass over the wide bill rows (the
-- surcharge detail is most of a bill's width).

-- Paid bills by reading day: volume, price and customer (the reading
-- statistics ask which customers have a reading in a month).
create index if not exists wa_kkva_dates on wa_kkva (dates) include (sz_num, only_money, usernum);

-- Reading sheets and unpaid bills by reading day, the same way.
create index if not exists wa_wnum_dates on wa_wnum (dates) include (ly, use_xt, only_money, usernum);

-- Payments by time with what the ledgers split them by.
create index if not exists wa_mx_mdatetime_amounts on wa_mx (mdatetime) include (type0, all_money, kf_money);
