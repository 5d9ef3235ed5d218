#!/usr/bin/env bash
# db/install run while the desk works: one session of the programs' login
# keeps a read of bx_setup open, another holds select ... for update on
# wa_user.
#  - A catalog that is as it should be is installed again without waiting on
#    either (no policy dropped and made again, no row security enabled
#    again), and a workstation's read of bx_setup and wa_user meanwhile is
#    answered within its own wait for a lock.
#  - A policy that differs must be made again, which needs the table that
#    the read holds: db/install names the holder (process id, its operator,
#    its last statement), ends it (a session of the programs' login), makes
#    the policy and finishes; the other holder lives on.
#  - The same held by the owner's login (as a backup holds it): db/install
#    names it, ends nothing, stops with a word that nothing of the step
#    changed.
set -euo pipefail
install=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=ibusy_$$ role=ibusy_role_$$ owner=ibusy_owner_$$
tmp=$(mktemp -d)
declare -A held fd
cleanup() {
  local s
  for s in "${!held[@]}"; do kill "${held[$s]}" 2>/dev/null || true; done
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }
role_pw=rolepw1 owner_pw=ownerpw1
export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD=$role_pw QNW_OWNER=$owner QNW_OWNER_PASSWORD=$owner_pw
QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=first1 "$install" >/dev/null
unset QNW_ROLE_PASSWORD QNW_OWNER_PASSWORD
digest=$(printf '%s' first1 | md5sum | cut -c1-32)
q "insert into bx_type (tname, tmoney, tmin) values ('居民', 2.50, 0)"
q "insert into wa_user (usernum, username, type0, dates) select 'K001', '张三', max(tid), '2024-01-01' from bx_type"

# wait_until SQL: polls until SQL answers t (at most two minutes).
wait_until() {
  local until=$((SECONDS + 120))
  while ((SECONDS < until)); do
    [[ $(q "$1") == t ]] && return 0
    sleep 0.1
  done
  fail "not reached: $1"
}
# open_session NAME FD USER PASSWORD: a psql of its own, fed line by line
# through say NAME (its input is file descriptor FD here); its
# application_name is NAME.
open_session() {
  mkfifo "$tmp/$1.in"
  # (Without the other sessions' inputs: each ends when its own is closed.)
  PGUSER=$3 PGPASSWORD=$4 PGAPPNAME=$1 psql -X -At -v ON_ERROR_STOP=1 -d "$cat" \
    <"$tmp/$1.in" >"$tmp/$1.out" 2>&1 7>&- 8>&- 9>&- &
  held[$1]=$!
  fd[$1]=$2
  eval "exec $2>\"\$tmp/\$1.in\""
}
say() { echo "$2" >&"${fd[$1]}"; }
close_session() {
  eval "exec ${fd[$1]}>&-"
  wait "${held[$1]}" || true
  unset "held[$1]"
  rm -f "$tmp/$1.in"
}
pid_of() { q "select pid from pg_stat_activity where application_name = '$1'"; }
idle_in_transaction() {
  wait_until "select exists (select 1 from pg_stat_activity where application_name = '$1' and state = 'idle in transaction')"
}
alive() { [[ $(q "select count(*) from pg_stat_activity where application_name = '$1'") == 1 ]]; }
# The two holders of the programs' login, each bound to operator ab1.
hold_desk() {
  open_session reader 7 "$role" "$role_pw"
  say reader "select errs from operator_session_open('ab1', '$digest');"
  say reader "begin;"
  say reader "select count(*) from bx_setup;"
  idle_in_transaction reader
  open_session locker 8 "$role" "$role_pw"
  say locker "select errs from operator_session_open('ab1', '$digest');"
  say locker "begin;"
  say locker "select usernum from wa_user for update;"
  idle_in_transaction locker
}
# run_install: db/install in the background while a workstation reads
# bx_setup and wa_user over and over, each read allowed 10 s for a lock as
# the workstations have 15 s; every read must be answered. Sets status.
run_install() {
  "$install" >"$tmp/out" 2>"$tmp/err" 7>&- 8>&- 9>&- &
  local ip=$! reads=0
  while :; do
    PGUSER=$role PGPASSWORD=$role_pw PGOPTIONS='-c lock_timeout=10s' \
      psql -X -At -v ON_ERROR_STOP=1 -d "$cat" -c "select count(*) from bx_setup" -c "select count(*) from wa_user" \
      >"$tmp/read" 2>&1 || { kill "$ip" 2>/dev/null || true; fail "a workstation's read failed meanwhile: $(cat "$tmp/read")"; }
    reads=$((reads + 1))
    kill -0 "$ip" 2>/dev/null || break
  done
  status=0
  wait "$ip" || status=$?
}
policies() { q "select string_agg(polname || '@' || polrelid::regclass || '#' || oid, ' ' order by oid) from pg_policy"; }

# 1. Nothing to change: nobody waits, nobody is ended.
before=$(policies)
hold_desk
run_install
(( status == 0 )) || fail "install with holders failed: $(cat "$tmp/err")"
[[ ! -s $tmp/err ]] || fail "install with holders said: $(cat "$tmp/err")"
alive reader || fail "the reader was ended"
alive locker || fail "the locker was ended"
[[ $(policies) == "$before" ]] || fail "policies made again: $(policies)"
[[ $(q "select bool_and(relrowsecurity) from pg_class where relname in ('bx_setup', 'wa_user')") == t ]] \
  || fail "row security off"
close_session reader
close_session locker

# 2. A policy that differs needs bx_setup itself: the reader of the programs'
# login that holds it is named and ended, the locker lives on.
q "drop policy desk_insert on bx_setup"
hold_desk
reader=$(pid_of reader)
run_install
(( status == 0 )) || fail "install did not get past the reader: $(cat "$tmp/err")"
err=$(cat "$tmp/err")
[[ $err == *"process $reader: role $role, operator ab1 管理员, from "* ]] || fail "the reader is not named: $err"
[[ $err == *"last statement: select count(*) from bx_setup;"* ]] || fail "the reader's statement is not named: $err"
[[ $err == *"ended process $reader (a session of the programs' login $role)"* ]] || fail "no word of the ending: $err"
alive reader && fail "the reader lives on"
alive locker || fail "the locker was ended too"
[[ $(q "select count(*) from pg_policy where polname = 'desk_insert' and polrelid = 'bx_setup'::regclass") == 1 ]] \
  || fail "desk_insert not made again"
# Only that one was made again.
[[ $(comm -13 <(tr ' ' '\n' <<<"$before" | sort) <(policies | tr ' ' '\n' | sort)) == desk_insert@bx_setup#* ]] \
  || fail "other policies were made again: $(policies)"
close_session reader
close_session locker

# 3. The same table held by the owner's login: not ended; db/install stops,
# and the step changed nothing.
q "drop policy desk_insert on bx_setup"
open_session backup 9 "$owner" "$owner_pw"
say backup "begin;"
say backup "select count(*) from bx_setup;"
idle_in_transaction backup
backup=$(pid_of backup)
run_install
(( status != 0 )) || fail "install went on past the owner's session"
err=$(cat "$tmp/err")
[[ $err == *"process $backup: role $owner"* ]] || fail "the owner's session is not named: $err"
[[ $err == *"stopped: process $backup is no session of the programs' login"*"grants.sql changed nothing"* ]] \
  || fail "no word of stopping: $err"
alive backup || fail "the owner's session was ended"
[[ $(q "select count(*) from pg_policy where polname = 'desk_insert' and polrelid = 'bx_setup'::regclass") == 0 ]] \
  || fail "the stopped step changed the policies"
say backup "commit;"
close_session backup
"$install" >/dev/null 2>"$tmp/err" || fail "install after the owner's session ended: $(cat "$tmp/err")"
[[ $(q "select count(*) from pg_policy where polname = 'desk_insert' and polrelid = 'bx_setup'::regclass") == 1 ]] \
  || fail "desk_insert not made again"
echo "install busy: ok"
