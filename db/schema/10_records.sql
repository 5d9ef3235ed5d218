-- The records page and the corrections and refunds of recorded money.
--
-- A refund's reason: the payment undo limits it to 200 GBK bytes at the
-- workstation, the balance refund not at all, so the column is unbounded.
alter table wa_exit alter column texts type text;

-- The one direct write of a workstation to a ledger table: the amount
-- received and the invoice flag and number of a cash or bank-deduction
-- payment. db/grants.sql grants the programs' role those three columns and
-- the policies that limit its updates to such payments. The owner owns the
-- table and so is not subject to the policies (they are not forced): the
-- catalog's functions, which run as the owner, see and write every row.
alter table wa_mx enable row level security;

-- The balance list: customers with a balance in a range, largest first.
create index if not exists wa_user_umoneys on wa_user (umoneys);
