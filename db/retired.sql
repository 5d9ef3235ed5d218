-- Functions an earlier catalog had and this one no longer has. db/install
-- runs this after every function file, so that the functions that called
-- them have been replaced first; on a new catalog it finds nothing to drop.
-- A function dropped here is named by its full signature.

set local client_min_messages = warning;

-- Argument parsers, now one set in functions/00_args.sql: arg_int, arg_id,
-- arg_money, arg_day and arg_time.
drop function if exists readings_int(text);
drop function if exists readings_money(text);
drop function if exists readings_day(text);
drop function if exists records_id(text);
drop function if exists records_money(text);
drop function if exists records_time(text);
drop function if exists prepaid_time(text);
drop function if exists prepaid_amount(text);

-- The per-operator registers of failed password checks, replaced by the
-- buckets of db/schema/22_guard_buckets.sql.
drop function if exists operator_guard_sequence(text);
drop function if exists operator_guard_follow();
drop function if exists operator_login_ok(text, text);
drop function if exists operator_check(text, text);
