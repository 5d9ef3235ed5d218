#!/usr/bin/env bash
# db/install given QNW_OPERATOR on a catalog that has operators is the way
# back for a locked-out operator: it sets his password, lets him in at once
# and logs it; a number no operator has is refused and changes nothing, so
# is a password GBK cannot encode; a run without QNW_OPERATOR leaves the
# passwords alone.
set -euo pipefail
install=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=instop_$$ role=instop_role_$$ owner=instop_owner_$$
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop database if exists ${cat}_new with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }
role_pw=rolepw1
as_app() { PGUSER=$role PGPASSWORD=$role_pw psql -X -At -v ON_ERROR_STOP=1 -d "$cat" -c "$1"; }
digest() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | md5sum | cut -c1-32; }

export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD=$role_pw QNW_OWNER=$owner QNW_OWNER_PASSWORD=ownerpw1
QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=first1 "$install" >/dev/null
q "insert into bx_manager (mnum, mname, mpass, mck1) values ('cd2', '二号', '$(digest second2)', 1)" >/dev/null
first=$(digest first1)
[[ $(as_app "select operator_login_ok('AB1', '$first')") == t ]] || fail "first operator cannot log in"

# ab1 locked out: ten failures, some of them rolled back.
for i in 1 2 3 4 5; do as_app "select operator_login_ok('ab1', md5('guess$i'))" >/dev/null; done
for i in 6 7 8 9 10; do
  PGUSER=$role PGPASSWORD=$role_pw psql -X -At -d "$cat" -c "begin" -c "select operator_login_ok('ab1', md5('guess$i'))" -c "rollback" >/dev/null
done
[[ $(as_app "select operator_login_ok('ab1', '$first')") == f ]] || fail "ab1 not locked out"
log_before=$(q "select count(*) from wa_record")

# A number no operator has: refused with a message, nothing changed.
if out=$(QNW_OPERATOR=zz9 QNW_OPERATOR_PASSWORD=another1 "$install" 2>&1); then fail "unknown number taken"; fi
[[ $out == *"no operator numbered zz9"* ]] || fail "refusal does not say why: $out"
[[ $(q "select count(*) from bx_manager") == 2 ]] || fail "an operator was made"
[[ $(as_app "select operator_login_ok('ab1', '$first')") == f ]] || fail "a refused run lifted the lock-out"
# A password GBK cannot encode (the workstations digest GBK bytes) is
# refused before anything changes: the login's default that every run
# removes stays, a new programs' password is not set, a new catalog is not
# made, the lock-out stays.
as_app "alter role $role in database $cat set search_path = nowhere" >/dev/null
for pw in 'pass😀word' $'pass\xffword' 'ab'; do
  if out=$(QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=$pw QNW_ROLE_PASSWORD=other9 "$install" 2>&1); then
    fail "password $pw taken"
  fi
  [[ $out == *"nothing changed"* || $out == *"at least 5 characters"* ]] || fail "refusal of $pw does not say why: $out"
  [[ $out != *iconv* ]] || fail "iconv's words reached the administrator: $out"
  [[ $(q "select count(*) from pg_db_role_setting s join pg_roles r on r.oid = s.setrole where r.rolname = '$role'") == 1 ]] \
    || fail "a refused password let the run go on"
  if QNW_CATALOG=${cat}_new QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD=$pw "$install" >/dev/null 2>&1; then
    fail "password $pw taken for a new catalog"
  fi
  [[ -z $(psql -X -At -d postgres -c "select 1 from pg_database where datname = '${cat}_new'") ]] \
    || fail "a refused password made a catalog"
done
[[ $(as_app "select 1") == 1 ]] || fail "a refused run set the programs' password"
[[ $(as_app "select public.operator_login_ok('ab1', '$first')") == f ]] || fail "a refused password lifted the lock-out"
# A run without QNW_OPERATOR (what scripts/run does on a catalog with
# operators) changes no password and lifts no lock-out.
QNW_OPERATOR= "$install" >/dev/null
[[ $(as_app "select operator_login_ok('ab1', '$first')") == f ]] || fail "a plain run lifted the lock-out"

# The way back: his number in any case, a new password.
out=$(QNW_OPERATOR=AB1 QNW_OPERATOR_PASSWORD=' back2you ' "$install")
[[ $out == *"password of operator AB1 set"* ]] || fail "no word of the reset: $out"
back=$(digest back2you)
[[ $(as_app "select operator_login_ok('ab1', '$back')") == t ]] || fail "ab1 not let back in"
[[ $(as_app "select errs from operator_session_open('AB1', '$back')") == 0 ]] || fail "ab1 cannot bind"
[[ $(as_app "select operator_login_ok('ab1', '$first')") == f ]] || fail "old password still taken"
[[ $(as_app "select operator_login_ok('cd2', '$(digest second2)')") == t ]] || fail "another operator touched"
[[ $(q "select mpass from bx_manager where mnum = 'cd2'") == "$(digest second2)" ]] || fail "another operator's password changed"
[[ $(q "select count(*) from wa_record") == $((log_before + 1)) ]] || fail "no single log row of the reset"
[[ $(q "select mnum || '|' || types || '|' || doin from wa_record order by rid desc limit 1") == "ab1|人员信息|修改密码" ]] \
  || fail "reset log row"
echo "install operator: ok"
