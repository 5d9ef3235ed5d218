#!/usr/bin/env bash
# db/install on a catalog made by the earlier schema files (before the money
# ledger) adds the ledger and its functions, keeps every row, and a further
# run changes nothing.
set -euo pipefail
db=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=upg_$$ role=upg_role_$$ owner=upg_owner_$$
old=$(mktemp -d "${QNW_TEST_TMP:-/tmp}/upgrade.XXXXXX")
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
  rm -rf "$old"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Quiet: only rows come back, no command tags after them.
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }

# The installer as it was before the ledger: every schema file up to 04.
mkdir -p "$old/schema"
# (The installer with every file beside it that it reads.)
find "$db" -maxdepth 1 -type f -exec cp {} "$old/" \;
for f in "$db"/schema/*.sql; do
  n=$(basename "$f")
  [[ ${n%%_*} < 05 ]] && cp "$f" "$old/schema/"
done
[[ ! -e $old/schema/05_ledger.sql ]] || fail "copy took the ledger along"

export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD=pw QNW_OWNER=$owner QNW_OWNER_PASSWORD=opw
export QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=secret1
bash "$old/install" >/dev/null
[[ -z $(q "select to_regclass('wa_mx')") ]] || fail "the old installer made the ledger"
q "insert into bx_street (sname) values ('老街')" >/dev/null
q "insert into bx_type (tname, tmoney, tmin) values ('居民', 2.50, 0)" >/dev/null
q "insert into bx_worker (wnum, wname) values ('7', '老王')" >/dev/null
q "insert into wa_user (usernum, username, type0, streetid, workerid, lastnum, umoneys)
   select 'K001', '旧用户', tid, sid, '7', 42, 0 from bx_type, bx_street" >/dev/null
# Rows no form could send, which the older catalog took: the upgrade keeps
# them, names them, and refuses such rows from then on.
q "insert into bx_type (tname, tmoney, tmin) values ('负价', -1.00, 0)" >/dev/null
q "insert into wa_user (usernum, username, type0) values ('K002 ', '空格', null)" >/dev/null
q "insert into bx_znj (zisuse, ztype, zmoney, zdate) values (1, 7, 0.50, 10)" >/dev/null
before=$(q "select usernum, username, lastnum, umoneys from wa_user")
# Argument parsers an earlier catalog had, each named after the file that
# held it: the upgrade drops them (their callers now use 00_args.sql's).
retired="readings_int readings_money readings_day records_id records_money records_time prepaid_time prepaid_amount"
for f in $retired; do
  q "set role $owner; create function $f(t text) returns text language sql immutable as 'select t'" >/dev/null
done

said=$(bash "$db/install" 2>&1 >/dev/null) || fail "upgrade failed: $said"
for w in "bx_type_tmoney_sign: row tid=2 of bx_type" "wa_user_type0_given: row usernum=K002  of wa_user" \
         "wa_user_usernum_form: row usernum=K002  of wa_user" "bx_znj_ztype_range: row zid=1 of bx_znj"; do
  [[ $said == *"$w"* ]] || fail "the upgrade did not name the row ($w): $said"
done
[[ $(q "select count(*) from bx_type where tmoney < 0")$(q "select count(*) from bx_znj where ztype = 7") == 11 ]] \
  || fail "rows of the older catalog lost"
if q "insert into bx_type (tname, tmoney, tmin) values ('再负', -2.00, 0)" >/dev/null 2>&1; then
  fail "a negative price is still taken after the upgrade"
fi
if q "insert into wa_user (usernum, username, type0) values ('K003', '无类', null)" >/dev/null 2>&1; then
  fail "a customer without a price class is still taken after the upgrade"
fi
for f in $retired; do
  [[ -z $(q "select to_regprocedure('$f(text)')") ]] || fail "retired $f(text) is still there"
done
[[ $(q "select usernum, username, lastnum, umoneys from wa_user") == "$before" ]] || fail "customer rows changed"
[[ $(q "select sname from bx_street") == 老街 ]] || fail "street lost"
[[ $(q "select mnum from bx_manager") == ab1 ]] || fail "operator lost"
[[ $(q "select count(*) from qnw_schema where name = '05_ledger.sql'") == 1 ]] || fail "ledger not recorded"
for t in wa_wnum wa_kkva wa_mx na_cbna na_ckbs wa_exit wa_chnum; do
  [[ $(q "select tableowner from pg_tables where tablename = '$t'") == "$owner" ]] || fail "$t missing or not the owner's"
  # The programs' login reads the ledger and writes it only through functions.
  [[ $(q "select has_table_privilege('$role', '$t', 'select')::text || has_table_privilege('$role', '$t', 'insert,update,delete')::text") == truefalse ]] \
    || fail "$t: programs' role may write it or cannot read it"
done
[[ $(q "select calc_late_fee(1, 0, 10, 0.50, 105.00, '2011-07-20', '2011-08-20')") == 0.53 ]] || fail "calc_late_fee"
# The old customer takes ledger rows.
q "insert into wa_wnum (usernum, start_num, end_num, dates) values ('K001', 42, 50, '2025-01-20')" >/dev/null

# A meter change an older catalog stored with a control character and blanks
# around: the upgrade that brings the check of the texts names it and keeps
# it, billing may still close it, and a changed text is checked.
q "drop trigger wa_chnum_texts on wa_chnum" >/dev/null
q "delete from qnw_schema where name like '21\\_%'" >/dev/null
hid=$(q "insert into wa_chnum (dates, usernum, new_watchnum, old_watchnum, chname, num)
         values ('2025-01-10', 'K001', E'N\\x1b1', 'W1 ', ' 张三', 3) returning hid")
said=$(bash "$db/install" 2>&1 >/dev/null) || fail "upgrade with the old meter change failed: $said"
grep -q "meter change hid=$hid of wa_chnum" <<<"$said" || fail "the upgrade did not name meter change $hid: $said"
[[ $(q "select count(*) from pg_trigger where tgname = 'wa_chnum_texts'") == 1 ]] || fail "no check of meter change texts"
[[ $(q "select chname from wa_chnum where hid = $hid") == " 张三" ]] || fail "the old meter change was altered"
q "update wa_chnum set isover = 1, bill_nid = 999999 where hid = $hid" >/dev/null || fail "an old meter change cannot be closed"
if q "update wa_chnum set chname = '李四 ' where hid = $hid" >/dev/null 2>&1; then fail "a changed text went unchecked"; fi
q "update wa_chnum set isover = 0, bill_nid = null where hid = $hid" >/dev/null

schema() { pg_dump -s -d "$cat" | grep -v -e '^--' -e '^$' -e '^.restrict' -e '^.unrestrict'; }
first=$(schema)
bash "$db/install" >/dev/null
[[ $first == "$(schema)" ]] || fail "a further run changed the catalog"
[[ $(q "select count(*) from wa_wnum") == 1 ]] || fail "ledger rows lost"
echo "install upgrade: ok"
