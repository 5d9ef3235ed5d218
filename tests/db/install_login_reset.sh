#!/usr/bin/env bash
# The programs' login and the owner may change their own password and give
# themselves defaults (ALTER ROLE ... SET, also IN DATABASE), as PostgreSQL
# lets every login do. db/install run again with QNW_ROLE_PASSWORD (and
# QNW_OWNER_PASSWORD) sets the passwords again and removes every default of
# the two roles; run without them it keeps the passwords and still removes
# the defaults. Roles and catalog are this run's own.
set -euo pipefail
install=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=ilr_$$ role=ilr_role_$$ owner=ilr_owner_$$
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $cat with (force)" >/dev/null 2>&1 || true
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -At -d "$cat" -c "$1"; }
role_pw="r'o;le \\pw" owner_pw="o'w;ner \\pw"
# A statement as ROLE with PASSWORD (as psql sends it: no options of ours).
as() { PGUSER=$1 PGPASSWORD=$2 psql -X -At -v ON_ERROR_STOP=1 -d "${4:-$cat}" -c "$3" 2>/dev/null; }
defaults() {
  q "select count(*) from pg_db_role_setting s join pg_roles r on r.oid = s.setrole
     where r.rolname in ('$role', '$owner')"
}

export QNW_CATALOG=$cat QNW_ROLE=$role QNW_OWNER=$owner QNW_OPERATOR=
QNW_ROLE_PASSWORD=$role_pw QNW_OWNER_PASSWORD=$owner_pw "$install" >/dev/null
[[ $(defaults) == 0 ]] || fail "a new catalog's roles have defaults"

# Each login gives itself defaults, everywhere and in databases, and a new password.
# (In an order that leaves each next session usable for the next step.)
as "$role" "$role_pw" "alter role $role in database postgres set search_path = nowhere" >/dev/null \
  || fail "role cannot set its default in another database"
as "$role" "$role_pw" "alter role $role in database $cat set statement_timeout = '1ms'" >/dev/null \
  || fail "role cannot set its default in the catalog"
as "$role" "$role_pw" "alter role $role password 'taken over'" postgres >/dev/null || fail "role cannot set its password"
as "$role" "taken over" "alter role $role set default_transaction_read_only = on" postgres >/dev/null \
  || fail "role cannot set its default"
as "$owner" "$owner_pw" "alter role $owner in database $cat set standard_conforming_strings = off" >/dev/null \
  || fail "owner cannot set its default in the catalog"
as "$owner" "$owner_pw" "alter role $owner password 'taken over too'" >/dev/null || fail "owner cannot set its password"
as "$owner" "taken over too" "alter role $owner set default_transaction_read_only = on" postgres >/dev/null \
  || fail "owner cannot set its default"
[[ $(defaults) == 5 ]] || fail "the defaults were not stored: $(defaults)"
[[ $(as "$role" "taken over" "show default_transaction_read_only" postgres) == on ]] || fail "the role's default does not hold"
if as "$role" "$role_pw" "select 1" >/dev/null; then fail "the old password still logs in"; fi

# Without the passwords: the defaults go, the passwords stay as they are.
env -u QNW_ROLE_PASSWORD -u QNW_OWNER_PASSWORD "$install" >/dev/null
[[ $(defaults) == 0 ]] || fail "defaults left: $(defaults)"
if as "$role" "$role_pw" "select 1" >/dev/null; then fail "a run without QNW_ROLE_PASSWORD set the password"; fi
[[ $(as "$role" "taken over" "show default_transaction_read_only") == off ]] || fail "the role's default still holds"

# Set again, and defaults given meanwhile removed again.
as "$role" "taken over" "alter role $role in database $cat set search_path = nowhere" >/dev/null \
  || fail "role cannot set again"
QNW_ROLE_PASSWORD=$role_pw QNW_OWNER_PASSWORD=$owner_pw "$install" >/dev/null
[[ $(defaults) == 0 ]] || fail "defaults left after the second run: $(defaults)"
[[ $(as "$role" "$role_pw" "select 1") == 1 ]] || fail "db/install did not bring the programs' login back"
[[ $(as "$owner" "$owner_pw" "select 1") == 1 ]] || fail "db/install did not bring the owner's login back"
if as "$role" "taken over" "select 1" >/dev/null; then fail "the password the role gave itself still logs in"; fi
[[ $(as "$role" "$role_pw" "show search_path") == '"$user", public' ]] || fail "the role's search_path still holds"
[[ $(as "$role" "$role_pw" "show statement_timeout") == 0 ]] || fail "the role's statement_timeout still holds"
[[ $(as "$owner" "$owner_pw" "show standard_conforming_strings") == on ]] || fail "the owner's default still holds"
echo "install login reset: ok"
