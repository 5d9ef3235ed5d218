#!/usr/bin/env bash
# A catalog made by an older installer (the code of commit 9082f08), holding
# rows it took and today's rules refuse, upgraded by today's db/install: the
# upgrade names every such row, and each customer is read, billed and charged
# afterwards.
#   - TAB<tab>1: a customer number with a control character. Reading, billing
#     (one sheet and a batch with another customer's), a deposit, a counter
#     charge and a save of his record all go on; a new number like it is
#     refused.
#   - M001: a meter change dated 9999-12-31. The upgrade moves it to its own
#     day and logs the day it had; after a new change today his reading is
#     taken, billed with both changes' volumes and charged. A change dated
#     after today is refused.
#   - N001: an unpaid bill with a unit price below zero and a later bill. The
#     counter refuses both, saying where the first is charged; charged there
#     (特殊情况收费) with corrected figures, the later one is charged at the
#     counter.
# The ledger check (tests/support/ledger.sql) stays empty.
#   install_upgrade_rows.sh DB-DIR LEDGER-SQL
set -euo pipefail
db=$1 ledger=$2
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
commit=9082f08
src=$(cd "$db/.." && pwd)
if ! git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "skip: the older catalog's code (commit $commit) is not in this checkout"; exit 0
fi
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=upgr_$$ role=upgr_role_$$ owner=upgr_owner_$$
old=$(mktemp -d "${QNW_TEST_TMP:-/tmp}/upgrade-rows.XXXXXX")
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
  rm -rf "$old"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# As the administrator: only rows come back.
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }
# As the programs' login, bound to operator ab1 (password secret1, whose
# digest is the MD5 of its GBK bytes, here its ASCII ones): the rows of the
# last statement.
digest=$(printf '%s' secret1 | md5sum | cut -c1-32)
app() {
  PGUSER=$role PGPASSWORD=pw psql -X -q -At -v ON_ERROR_STOP=1 -d "$cat" \
    -c '\o /dev/null' -c "select * from operator_session_open('ab1', '$digest')" -c '\o' -c "$1"
}
# expect WHAT GOT WANTED
expect() { [[ $2 == "$3" ]] || fail "$1: got [$2], wanted [$3]"; }

# The older catalog, made by its own installer.
git -C "$src" archive "$commit" db | tar -x -C "$old"
export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD=pw QNW_OWNER=$owner QNW_OWNER_PASSWORD=opw
export QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=secret1
bash "$old/db/install" >/dev/null 2>"$old/install.err" || fail "the older installer failed: $(cat "$old/install.err")"
[[ -z $(q "select to_regprocedure('wa_user_form_limits()')") ]] || fail "the older installer is today's"
# The catalog's clock on a day of its own, far from midnight: today is that
# day for the whole test.
today=2025-06-16
q "set role $owner; select clock_set('$today 09:00:00')" >/dev/null

q "insert into bx_street (sname) values ('老街')" >/dev/null
q "insert into bx_type (tname, tmoney, tmin) values ('居民', 2.50, 0), ('负价', -1.00, 0)" >/dev/null
q "insert into bx_worker (wnum, wname) values ('7', '老王')" >/dev/null
q "insert into wa_user (usernum, username, watchnum, type0, streetid, workerid, dates, homework)
   select u, n, w, tid, sid, '7', '2024-01-01', '老街1号'
   from (select tid from bx_type where tname = '居民') t, bx_street,
        (values (E'TAB\\t1', '制表', 'T1'), ('K001', '旧户', 'K1'), ('M001', '换表', 'W2'), ('N001', '负价', 'V1')) c (u, n, w)" \
  >/dev/null
# The meter change, as the older catalog's own function took it.
said=$(app "select errs from change_watch('ab1', 'W2', 'N2', '张三', clock_now_text(), '5', 'M001', '换表', '9999-12-31')")
expect "older meter change" "$said" 0
chid=$(q "select hid from wa_chnum where usernum = 'M001'")
# Two bills of N001 an even older catalog made, the first with a price below zero.
n1=$(q "insert into wa_wnum (usernum, start_num, end_num, dates, ly, use_xt, only_money)
        values ('N001', 0, 10, '2024-01-20', 1, 10, -1.00) returning nid")
n2=$(q "insert into wa_wnum (usernum, start_num, end_num, dates, ly, use_xt, only_money)
        values ('N001', 10, 20, '2024-02-20', 1, 10, 2.50) returning nid")
q "update wa_user set lastnum = 20, lastdate = '2024-02-20' where usernum = 'N001'" >/dev/null

# The upgrade.
said=$(bash "$db/install" 2>&1 >/dev/null) || fail "upgrade failed: $said"
expect "the catalog's day" "$(q "select left(clock_now_text(), 10)")" "$today"
for w in $'wa_user_usernum_form: row usernum=TAB\t1 of wa_user' "bx_type_tmoney_sign: row tid=2 of bx_type" \
         "meter change hid=$chid of wa_chnum (customer M001) was dated 9999-12-31" \
         "bill nid=$n1 of wa_wnum (customer N001"; do
  [[ $said == *"$w"* ]] || fail "the upgrade did not name ($w): $said"
done
[[ $said == *"特殊情况收费"* ]] || fail "the upgrade did not say where the bill below zero is charged: $said"
[[ $said != *"bill nid=$n2 "* ]] || fail "the upgrade named a bill that is not below zero: $said"
expect "moved meter change" "$(q "select dates from wa_chnum where hid = $chid")" "$today"
[[ $(q "select texts from wa_record where doin = '更正换表日期'") == *"[$chid]"*"[9999-12-31]"*"[$today]"* ]] \
  || fail "the operation log does not keep the day the meter change had"
# The form limits are the tables' triggers now, no constraints.
limits="bx_type_tmoney_sign bx_type_tname_form bx_other_omoney_sign bx_other_otype_values bx_other_isuse_values
        bx_other_oname_form bx_znj_zisuse_values bx_znj_ztype_range bx_znj_zmoney_sign bx_znj_zdate_range
        bx_street_sname_form bx_worker_wname_form bx_setup_monset_range bx_setup_dateset_range bx_setup_bk1_range
        bx_setup_userzt_letters wa_user_type0_given wa_user_usernum_form wa_user_watchnum_form"
expect "form limits left as constraints" \
  "$(q "select string_agg(conname, ' ') from pg_constraint where conname = any (string_to_array('$(echo $limits)', ' '))")" ""
expect "form-limit triggers" "$(q "select count(*) from pg_trigger where tgname like '%\\_form\\_limits'")" 7
psql -X -q -v ON_ERROR_STOP=1 -d "$cat" -c "set role $owner" -f "$ledger" >/dev/null

# TAB<tab>1 and K001 read today, billed in one batch.
t1=$(app "select nid from save_watch(E'TAB\\t1', '0', '8', '$today', '7') where errs = '0'")
k1=$(app "select nid from save_watch('K001', '0', '4', '$today', '7') where errs = '0'")
[[ -n $t1 && -n $k1 ]] || fail "a reading was refused: [$t1] [$k1]"
items=$(printf '[{"nid":"%s","usernum":"TAB\\t1","date":"%s","end":"8","flag":"1","volume":"8","price":"2.50","surcharge":"0.00","carry":"0","xml":""},{"nid":"%s","usernum":"K001","date":"%s","end":"4","flag":"1","volume":"4","price":"2.50","surcharge":"0.00","carry":"0","xml":""}]' \
  "$t1" "$today" "$k1" "$today")
expect "batch billing" "$(app "select string_agg(errs, ',' order by nid) from ly_watch_all('$items', '0', '1', '1', '0')")" "0,0"
expect "billed sheets" "$(q "select count(*) from wa_wnum where nid in ($t1, $k1) and ly = 1")" 2
charge() { # usernum max_nid count water due cash volume balance
  app "select errs from windows_money($1, '', '', clock_now_text(), '$4', '0.00', '0.00', '$5', '$6', '$7', '0', '', '', 'ab1', '$2', '$3', '$8')"
}
expect "TAB charged" "$(charge "E'TAB\\t1'" "$t1" 1 20.00 20.00 20.0 8 0.00)" 0
expect "K001 charged" "$(charge "'K001'" "$k1" 1 10.00 10.00 10.0 4 0.00)" 0
expect "TAB deposit" "$(app "select errs || '/' || mtx from inmoney(E'TAB\\t1', '50.00', '', 'ab1', clock_now_text(), '', '', '')")" 0/50.00
# His record is saved at the desk as it is; a new number like his is refused.
expect "TAB saved" "$(app "with s as (update wa_user set username = '制表户', watchnum = 'T1' where usernum = E'TAB\\t1' returning 1) select count(*) from s")" 1
if err=$(app "insert into wa_user (usernum, username, watchnum, type0) select E'TAB\\t2', '新', 'T2', tid from bx_type where tname = '居民'" 2>&1); then
  fail "a new customer number with a tab was taken"
fi
[[ $err == *wa_user_usernum_form* ]] || fail "the new number was refused otherwise: $err"
if err=$(app "update wa_user set watchnum = E'T\\t1' where usernum = E'TAB\\t1'" 2>&1); then
  fail "a new meter number with a tab was taken"
fi
# A price class below zero: renamed as it is, its price checked when one is written.
expect "negative class renamed" "$(app "with s as (update bx_type set tname = '旧负价', tmoney = -1.00 where tname = '负价' returning 1) select count(*) from s")" 1
if err=$(app "update bx_type set tmoney = -2.00 where tname = '旧负价'" 2>&1); then
  fail "a new price below zero was taken"
fi
[[ $err == *bx_type_tmoney_sign* ]] || fail "the new price was refused otherwise: $err"
expect "negative class corrected" "$(app "with s as (update bx_type set tmoney = 1.00 where tname = '旧负价' returning 1) select count(*) from s")" 1

# M001: no change after today; a new change today, then his reading.
expect "change after today" "$(app "select errs from change_watch('ab1', 'N2', 'N4', '张三', clock_now_text(), '1', 'M001', '换表', '9999-12-31')")" \
  "更换日期不能晚于今天[$today]!"
expect "change today" "$(app "select errs from change_watch('ab1', 'N2', 'N3', '李四', clock_now_text(), '2', 'M001', '换表', '$today')")" 0
m1=$(app "select coalesce(nid::text, errs) from save_watch('M001', '0', '6', '$today', '7')")
[[ $m1 =~ ^[0-9]+$ ]] || fail "M001's reading after the change was refused: $m1"
expect "M001 billed" "$(app "select errs || '/' || lastnum from ly_watch('$m1', 'M001', '$today', '6', '1', '13', '2.50', '0.00', '7', '', '0', '1', '1', '0')")" 0/7
expect "M001 charged" "$(charge "'M001'" "$m1" 1 32.50 32.50 32.5 13 0.00)" 0
expect "M001's changes carried" "$(q "select count(*) from wa_chnum where usernum = 'M001' and isover = 1 and bill_nid = $m1")" 2

# N001: the counter refuses his bills and says where the one below zero goes.
said=$(charge "'N001'" "$n2" 2 15.00 15.00 15.0 20 0.00)
[[ $said == "收费单的水价、附加费或滞纳金为负数,不能收费!"*"[特殊情况收费]"*"[2024-01-20]"* ]] \
  || fail "the counter's refusal of the bill below zero: $said"
expect "N001 special charge" "$(app "select errs from ts_money('N001', '', '', clock_now_text(), '$today', '25.00', '0.00', '0.00', '25.00', '25.00',
                                   '0', '10', '10', '2.50', '0', '1', '1', '0', '0', '', '', 'ab1', '$n1', '0.00', '0', '')")" 0
expect "N001 charged" "$(charge "'N001'" "$n2" 1 25.00 25.00 25.0 10 0.00)" 0

expect "unpaid bills left" "$(q "select count(*) from wa_wnum where ly = 1")" 0
expect "payments" "$(q "select count(*) || '/' || sum(all_money) from wa_mx")" 5/112.50
expect "ledger check" "$(q "select count(*) from ledger_violations()")" 0
echo "install upgrade rows: ok"
