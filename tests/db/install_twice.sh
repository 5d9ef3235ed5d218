#!/usr/bin/env bash
# db/install run twice leaves the same catalog and keeps its rows; the first
# operator is made only while there is none (install_operator.sh: a run that
# names an operator on a catalog with operators); an owner role owns everything
# and the programs' role gets only its grants: no DDL, no CREATEDB, no
# ownership, no read of the password digests. A catalog installed when the
# programs' role still owned it is handed over to the owner, rows kept.
set -euo pipefail
install=$1
[[ -n ${QNW_TEST_PGPORT:-} ]] || { echo "skip: no test cluster (run through scripts/test)"; exit 0; }
export PGHOST=$QNW_TEST_PGHOST PGPORT=$QNW_TEST_PGPORT PGUSER=$QNW_TEST_ADMIN_USER PGPASSWORD=$QNW_TEST_ADMIN_PASSWORD
cat=inst_$$ old=inst_old_$$ role=inst_role_$$ owner=inst_owner_$$
cleanup() {
  for d in "$cat" "$old" "${cat}_new"; do
    psql -X -q -d postgres -c "drop database if exists $d with (force)" >/dev/null 2>&1 || true
  done
  psql -X -q -d postgres -c "drop role if exists $role" -c "drop role if exists $owner" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
q() { psql -X -At -d "$cat" -c "$1"; }
role_pw="p;w 'x\\y"
# A statement as the programs' role: prints its output, fails as psql does.
as_app() { PGUSER=$role PGPASSWORD=$role_pw psql -X -At -v ON_ERROR_STOP=1 -d "${2:-$cat}" -c "$1" 2>/dev/null; }
# The same in a session bound to operator ab1 first (digest $want).
as_ab1() {
  PGUSER=$role PGPASSWORD=$role_pw psql -X -At -v ON_ERROR_STOP=1 -d "$cat" \
    -c "select errs from operator_session_open('ab1', '$want') where errs = '0'" -c "$1" 2>/dev/null
}

export QNW_CATALOG=$cat QNW_ROLE=$role QNW_ROLE_PASSWORD=$role_pw QNW_OPERATOR=ab1 QNW_OPERATOR_PASSWORD='  岚溪pass  '
export QNW_OWNER=$owner QNW_OWNER_PASSWORD="o'w;ner \\pw"
# A fresh catalog installs without a word on its error output (a notice
# there reads like a fault to whoever installs it).
said=$(QNW_TIMEZONE=Asia/Shanghai "$install" 2>&1 >/dev/null)
[[ -z $said ]] || fail "the first install said: $said"
schema() { pg_dump -s -d "$1" | grep -v -e '^--' -e '^$' -e '^.restrict' -e '^.unrestrict'; }
first=$(schema "$cat")
q "insert into bx_street (sname) values ('keep me')" >/dev/null

# Run again, it says nothing on its error output either.
said=$(QNW_OPERATOR= "$install" 2>&1 >/dev/null)
[[ -z $said ]] || fail "the second install said: $said"
second=$(schema "$cat")
[[ $first == "$second" ]] || { diff <(echo "$first") <(echo "$second") | head -20; fail "second run changed the catalog"; }
[[ $(q "select sname from bx_street") == "keep me" ]] || fail "rows lost"
[[ $(q "select count(*) from bx_manager") == 1 ]] || fail "second operator created"
[[ $(q "select mnum from bx_manager") == ab1 ]] || fail "first operator missing"
want=$(printf '%s' '岚溪pass' | iconv -f UTF-8 -t GBK | md5sum | cut -c1-32)
[[ $(q "select mpass from bx_manager") == "$want" ]] || fail "operator digest is not of the trimmed GBK password"
[[ $(q "select mck1 + mck27 + mck28 from bx_manager") == 2 ]] || fail "first operator rights"

# The catalog's time zone: kept by a run that names none; a zone the server
# reads two ways (an offset) or does not know is refused before anything
# changes; the programs' role cannot set it.
[[ $(q "select zone from catalog_clock") == Asia/Shanghai ]] || fail "catalog zone not kept"
for z in +8 Mars/Base; do
  if QNW_TIMEZONE=$z "$install" >/dev/null 2>&1; then fail "zone $z taken"; fi
done
[[ $(q "select zone from catalog_clock") == Asia/Shanghai ]] || fail "a refused zone changed the catalog"
[[ $(schema "$cat") == "$first" ]] || fail "a refused zone changed the schema"
if as_app "update catalog_clock set zone = 'UTC'" >/dev/null; then fail "programs' role set the zone"; fi
# No temporary tables for the programs' role, nor for everyone.
[[ $(q "select has_database_privilege('$role', '$cat', 'temporary')::text || has_database_privilege('public', '$cat', 'temporary')::text") == falsefalse ]] \
  || fail "temporary tables allowed in the catalog"

# The two roles.
[[ $(q "select rolsuper or rolcreatedb or rolcreaterole from pg_roles where rolname = '$role'") == f ]] \
  || fail "programs' role may do more than log in"
[[ $(q "select not rolsuper and rolcreatedb from pg_roles where rolname = '$owner'") == t ]] \
  || fail "owner cannot create the database a restore needs, or is a superuser"
[[ $(q "select pg_get_userbyid(datdba) from pg_database where datname = '$cat'") == "$owner" ]] || fail "owner does not own the catalog"
[[ $(q "select count(*) from pg_tables where schemaname = 'public' and tableowner <> '$owner'") == 0 ]] || fail "owner does not own every table"
[[ $(q "select count(*) from pg_proc where pronamespace = 'public'::regnamespace and pg_get_userbyid(proowner) <> '$owner'") == 0 ]] \
  || fail "owner does not own every function"
[[ $(q "select count(*) from pg_proc where pronamespace = 'public'::regnamespace and prosecdef
         and not exists (select 1 from unnest(proconfig) c where c like 'search_path=%')") == 0 ]] \
  || fail "a security definer function without a pinned search_path"
# Passwords with quotes, blanks and backslashes log in.
PGUSER=$owner PGPASSWORD=$QNW_OWNER_PASSWORD psql -X -At -d "$cat" -c "select 1" >/dev/null || fail "owner cannot log in"
[[ $(as_app "select 1") == 1 ]] || fail "programs' role cannot log in"

# What the programs' role may not do.
for sql in "select mpass from bx_manager" "select * from bx_manager" "create table x (a int)" \
           "drop table wa_record" "alter table bx_street add column x int" "truncate bx_street" \
           "create database ${cat}_new" "create schema x" "delete from wa_record" "update wa_record set texts = ''" \
           "set role $owner" "create function f() returns int language sql as 'select 1'"; do
  if as_app "$sql" >/dev/null; then fail "programs' role may: $sql"; fi
done
# What it must do: read operators but their digest, check a password; bound
# to an operator, edit reference data and log under his number.
[[ $(as_app "select mnum from bx_manager") == ab1 ]] || fail "cannot read operators"
[[ $(as_app "select operator_login_ok('AB1', '$want')") == t ]] || fail "password check refused"
[[ $(as_app "select operator_login_ok('ab1', 'x')") == f ]] || fail "wrong password accepted"
as_ab1 "insert into bx_street (sname) values ('new') returning sid" >/dev/null || fail "cannot add a street"
as_ab1 "insert into wa_record (dts, mnum, texts) values ('2024-01-01 00:00:00', 'ab1', 'x')" >/dev/null \
  || fail "cannot log"
# Nothing is written unbound, and operators only through their functions.
for sql in "insert into bx_street (sname) values ('unbound')" \
           "insert into wa_record (dts, mnum, texts) values ('2024-01-01 00:00:00', 'ab1', 'x')" \
           "insert into bx_manager (mnum, mpass) values ('cd2', '$want')" \
           "update bx_manager set mpass = md5('x') where mnum = 'ab1'" "delete from bx_manager"; do
  if as_app "$sql" >/dev/null; then fail "programs' role may unbound: $sql"; fi
done
for sql in "insert into bx_manager (mnum, mpass) values ('cd2', '$want')" \
           "update bx_manager set mpass = md5('x') where mnum = 'ab1'" "delete from bx_manager"; do
  if as_ab1 "$sql" >/dev/null; then fail "programs' role may bound: $sql"; fi
done
[[ $(q "select mpass from bx_manager where mnum = 'ab1'") == "$want" ]] || fail "digest overwritten"
# Operator numbers are unique without regard to case.
if q "insert into bx_manager (mnum) values ('AB1')" >/dev/null 2>&1; then fail "AB1 accepted beside ab1"; fi

# A catalog of the earlier design, owned by the programs' role, is handed over.
QNW_CATALOG=$old QNW_OPERATOR= "$install" >/dev/null
# A new catalog takes the installer's session's zone.
[[ $(psql -X -At -d "$old" -c "select zone from catalog_clock") == $(psql -X -At -d postgres -c "show timezone") ]] \
  || fail "new catalog's zone is not the installer's"
psql -X -q -v ON_ERROR_STOP=1 -d "$old" >/dev/null <<SQL
alter database $old owner to $role;
do \$\$ declare r record; begin
  for r in select format('alter table %I owner to $role', tablename) as s from pg_tables where schemaname = 'public'
           union all
           select format('alter function %s owner to $role', oid::regprocedure) from pg_proc where pronamespace = 'public'::regnamespace
  loop execute r.s; end loop;
end \$\$;
grant all on all tables in schema public to $role;
insert into bx_street (sname) values ('old row');
SQL
QNW_CATALOG=$old QNW_OPERATOR= "$install" >/dev/null
qo() { psql -X -At -d "$old" -c "$1"; }
[[ $(qo "select pg_get_userbyid(datdba) from pg_database where datname = '$old'") == "$owner" ]] || fail "old catalog not handed over"
[[ $(qo "select count(*) from pg_tables where schemaname = 'public' and tableowner <> '$owner'") == 0 ]] || fail "old tables not handed over"
[[ $(qo "select sname from bx_street") == "old row" ]] || fail "old rows lost"
if as_app "select mpass from bx_manager" "$old" >/dev/null; then fail "old catalog's digests still readable"; fi
if as_app "drop table wa_record" "$old" >/dev/null; then fail "old catalog still droppable"; fi
echo "install twice: ok"
