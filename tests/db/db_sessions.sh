#!/usr/bin/env bash
# db/sessions: a session of the programs' login, bound to an operator, holds
# select ... for update on a customer while another waits for the row. The
# list names the holder (its operator, its client address, its transaction's
# start, whom it blocks, its last statement on one line with its line breaks
# and tabs escaped) and not the waiter; "end" refuses a process id that is
# no session of the catalog and ends the holder, and the waiter proceeds.
set -euo pipefail
sessions=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=dbsess_$$ role=$QNW_TEST_ROLE role_pw=$QNW_TEST_ROLE_PASSWORD
tmp=$(mktemp -d)
declare -A held
cleanup() {
  local s
  for s in "${!held[@]}"; do kill "${held[$s]}" 2>/dev/null || true; done
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }
psql -X -q -v ON_ERROR_STOP=1 -d postgres -c "create database $cat template $QNW_TEST_TEMPLATE owner $QNW_TEST_OWNER"
export QNW_CATALOG=$cat QNW_OWNER=$QNW_TEST_OWNER
digest=$(printf '%s' holder1 | md5sum | cut -c1-32)
rights=$(for i in $(seq 1 27); do printf ', mck%d' "$i"; done)
ones=$(for i in $(seq 1 27); do printf ', 1'; done)
q "insert into bx_manager (mnum, mname, mpass$rights) values ('T01', '持锁员', '$digest'$ones)"
q "insert into bx_type (tname, tmoney, tmin) values ('居民', 2.50, 0)"
q "insert into wa_user (usernum, username, type0, dates) select 'K001', '张三', max(tid), '2024-01-01' from bx_type"

wait_until() {
  local until=$((SECONDS + 120))
  while ((SECONDS < until)); do
    [[ $(q "$1") == t ]] && return 0
    sleep 0.1
  done
  fail "not reached: $1"
}
alive() { [[ $(q "select count(*) from pg_stat_activity where application_name = '$1'") == 1 ]]; }

# The holder: bound, its statement over three lines, one with a tab.
mkfifo "$tmp/holder.in"
PGUSER=$role PGPASSWORD=$role_pw PGAPPNAME=holder psql -X -At -v ON_ERROR_STOP=1 -d "$cat" \
  <"$tmp/holder.in" >"$tmp/holder.out" 2>&1 &
held[holder]=$!
exec 7>"$tmp/holder.in"
printf '%s\n' "select errs from operator_session_open('T01', '$digest');" "begin;" \
  "select usernum" $'from wa_user\twhere usernum = \'K001\'' "for update;" >&7
wait_until "select exists (select 1 from pg_stat_activity where application_name = 'holder' and state = 'idle in transaction')"
holder=$(q "select pid from pg_stat_activity where application_name = 'holder'")

[[ $("$sessions") == "no session of catalog $cat blocks another one" ]] || fail "a session listed before anyone waits"

# The waiter: a workstation taking the same customer's row.
PGUSER=$role PGPASSWORD=$role_pw PGAPPNAME=waiter psql -X -At -v ON_ERROR_STOP=1 -d "$cat" \
  -c "select errs from operator_session_open('T01', '$digest')" \
  -c "select usernum from wa_user where usernum = 'K001' for update" >"$tmp/waiter.out" 2>&1 &
held[waiter]=$!
wait_until "select exists (select 1 from pg_stat_activity where application_name = 'waiter' and wait_event_type = 'Lock')"
waiter=$(q "select pid from pg_stat_activity where application_name = 'waiter'")

list=$("$sessions")
head=$(sed -n 1p <<<"$list")
[[ $head == "process $holder: role $role, operator T01 持锁员, from "*", in a transaction since "*" s), idle in transaction, blocks $waiter" ]] \
  || fail "holder not named as he is: $list"
[[ $(sed -n 2p <<<"$list") == $'    last statement: select usernum\\nfrom wa_user\\twhere usernum = \'K001\'\\nfor update;' ]] \
  || fail "holder's statement: $list"
[[ $(wc -l <<<"$list") == 2 ]] || fail "more than the holder listed: $list"

# Ending: only sessions of the catalog, by a process id.
elsewhere=$(psql -X -At -d postgres -c "select pg_backend_pid()")
for pid in 1 abc "$elsewhere" "$holder $waiter" ""; do
  if out=$("$sessions" end $pid 2>&1); then fail "ended $pid: $out"; fi
done
out=$("$sessions" end 999999999 2>&1) && fail "ended a process that is not there"
[[ $out == *"process 999999999 is no session of catalog $cat: nothing ended"* ]] || fail "refusal: $out"
alive holder || fail "a refused end ended the holder"
alive waiter || fail "a refused end ended the waiter"

out=$("$sessions" end "$holder")
[[ $out == *"ending process $holder: role $role, operator T01 持锁员"*"process $holder ended" ]] || fail "end said: $out"
wait "${held[waiter]}" || fail "the waiter failed: $(cat "$tmp/waiter.out")"
unset "held[waiter]"
[[ $(tail -n 1 "$tmp/waiter.out") == K001 ]] || fail "the waiter did not get the row: $(cat "$tmp/waiter.out")"
alive holder && fail "the holder lives on"
[[ $("$sessions") == "no session of catalog $cat blocks another one" ]] || fail "still listed: $("$sessions")"
exec 7>&-
echo "db sessions: ok"
