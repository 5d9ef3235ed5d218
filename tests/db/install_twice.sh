#!/usr/bin/env bash
# db/install run twice leaves the same catalog and keeps its rows; the first
# operator is made only while there is none; the role is no superuser.
set -euo pipefail
install=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=inst_$$ role=inst_role_$$
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -At -d "$cat" -c "$1"; }

export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD="p;w 'x\\y" QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD='  岚溪pass  '
"$install" >/dev/null
schema() { pg_dump -s -d "$cat" | grep -v -e '^--' -e '^$' -e '^.restrict' -e '^.unrestrict'; }
first=$(schema)
q "insert into bx_street (sname) values ('keep me')" >/dev/null

QNW_OPERATOR=zz9 QNW_OPERATOR_PASSWORD=another "$install" >/dev/null
second=$(schema)
[[ $first == "$second" ]] || { diff <(echo "$first") <(echo "$second") | head -20; fail "second run changed the catalog"; }
[[ $(q "select sname from bx_street") == "keep me" ]] || fail "rows lost"
[[ $(q "select count(*) from bx_manager") == 1 ]] || fail "second operator created"
[[ $(q "select mnum from bx_manager") == ab1 ]] || fail "first operator missing"
want=$(printf '%s' '岚溪pass' | iconv -f UTF-8 -t GBK | md5sum | cut -c1-32)
[[ $(q "select mpass from bx_manager") == "$want" ]] || fail "operator digest is not of the trimmed GBK password"
[[ $(q "select mck1 + mck27 + mck28 from bx_manager") == 2 ]] || fail "first operator rights"
[[ $(q "select rolsuper from pg_roles where rolname = '$role'") == f ]] || fail "role is a superuser"
[[ $(q "select rolcreatedb from pg_roles where rolname = '$role'") == t ]] || fail "role cannot create the database a restore needs"
[[ $(q "select pg_get_userbyid(datdba) from pg_database where datname = '$cat'") == "$role" ]] || fail "role does not own the catalog"
[[ $(q "select tableowner from pg_tables where tablename = 'bx_manager'") == "$role" ]] || fail "role does not own the tables"
# The role logs in with its password (quotes, blanks and backslash included).
PGUSER=$role PGPASSWORD=$QNW_ROLE_PASSWORD psql -X -At -d "$cat" -c "select 1" >/dev/null || fail "role cannot log in"
# Operator numbers are unique without regard to case.
if q "insert into bx_manager (mnum) values ('AB1')" >/dev/null 2>&1; then fail "AB1 accepted beside ab1"; fi
echo "install twice: ok"
