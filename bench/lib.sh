# What the benchmarks' run scripts share; sourced by bench/*/run after they
# set top (the tree's root). Sets build (QNW_BUILD_DIR, default build/).
#
#   bench_build TARGET...  installs the packages that are missing
#                          (scripts/setup) and builds TARGET through
#                          scripts/build, which configures the build directory
#                          first when there is none; quiet unless it fails.
#   bench_cluster [fast]   starts a throwaway PostgreSQL cluster ("fast": no
#                          fsync, for benchmarks that do not time commits),
#                          installs the catalog with db/install and leaves
#                          exported: PGHOST, PGPORT, PGUSER, PGPASSWORD (the
#                          cluster's superuser), QNW_ROLE[_PASSWORD] (the
#                          programs' login), QNW_OWNER[_PASSWORD] (the
#                          catalog's owner) and QNW_BENCH_OPERATOR[_PASSWORD]:
#                          an operator with every right, made by db/install,
#                          whom a benchmark binds its sessions of the
#                          programs' login to before it writes. The cluster is
#                          stopped and removed when the script exits.
#   bench_run PROGRAM ARGS...  runs a benchmark program offscreen with the
#                          variables it reads to reach the catalog (QNW_TEST_*:
#                          the programs' login and the owner's) and the
#                          operator, without the superuser's password.

build=${QNW_BUILD_DIR:-$top/build}

bench_build() {
    "$top/scripts/setup"
    [[ -f $build/build.ninja ]] || echo "configuring $build and building $* (the first build takes a while)" >&2
    local log
    log=$(mktemp /tmp/qnw-bench-build.XXXXXX)
    if ! "$top/scripts/build" "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "building $* failed" >&2
        exit 1
    fi
    rm -f "$log"
}

bench_password() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }

bench_cluster() {
    bench_dir=$(mktemp -d /tmp/qnw-bench.XXXXXX)
    trap bench_cleanup EXIT
    "$top/scripts/pgcluster" init "$bench_dir"
    bench_port=$("$top/scripts/pgcluster" start "$bench_dir" "$@")

    export PGHOST=127.0.0.1 PGPORT=$bench_port PGUSER=postgres PGPASSWORD=$(cat "$bench_dir/admin.pass")
    export QNW_ROLE=sa QNW_ROLE_PASSWORD=$(bench_password)
    export QNW_OWNER=qnw_owner QNW_OWNER_PASSWORD=$(bench_password)
    export QNW_BENCH_OPERATOR=B00 QNW_BENCH_OPERATOR_PASSWORD=$(bench_password)
    QNW_CATALOG=DUVADIVAR QNW_OPERATOR=$QNW_BENCH_OPERATOR QNW_OPERATOR_PASSWORD=$QNW_BENCH_OPERATOR_PASSWORD \
        "$top/db/install" >/dev/null
}

bench_cleanup() {
    "$top/scripts/pgcluster" stop "$bench_dir"
    rm -rf "$bench_dir"
}

bench_run() {
    env -u PGPASSWORD QT_QPA_PLATFORM=offscreen \
        QNW_TEST_PGHOST=127.0.0.1 QNW_TEST_PGPORT="$bench_port" QNW_TEST_CATALOG=DUVADIVAR \
        QNW_TEST_ROLE="$QNW_ROLE" QNW_TEST_ROLE_PASSWORD="$QNW_ROLE_PASSWORD" \
        QNW_TEST_OWNER="$QNW_OWNER" QNW_TEST_OWNER_PASSWORD="$QNW_OWNER_PASSWORD" \
        "$@"
}
