#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on 127.0.0.1 with SSL, holding the sample directory
# database qel_mob and the sample company database qel_demo (with the intake journal), and a
# pgbouncer in pool_mode=transaction in front of it, as a company may put one.
#   pg_cluster.sh start STATE_DIR   start it; STATE_DIR/env then holds how to reach it
#   pg_cluster.sh stop STATE_DIR    stop it and remove its files
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sql=$(cd "$here/../../demo/sql" && pwd)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
cmd=${1:?start or stop}
state=${2:?state folder}

as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
    [ -f "$state/env" ] || return 0
    # shellcheck disable=SC1091
    data=$(. "$state/env" && echo "${ZOREL_PG_DATA:-}")
    if [ -n "$data" ] && [ -f "$data/pgbouncer.pid" ]; then
        kill "$(cat "$data/pgbouncer.pid")" 2>/dev/null || true
    fi
    if [ -n "$data" ] && [ -d "$data" ]; then
        as_owner "$pgbin/pg_ctl" -D "$data/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$data"
    fi
    rm -f "$state/env"
}

random_secret() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

free_port() {
    local p
    for p in $(shuf -i 20000-45000 -n 50); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
    done
    echo "no free port found" >&2
    return 1
}

start_cluster() {
    stop_cluster
    mkdir -p "$state"
    data=$(mktemp -d /tmp/zorel-pg.XXXXXX)
    chmod 755 "$data"
    [ "$(id -u)" = 0 ] && chown postgres: "$data"
    super_pw=$(random_secret)
    qel_pw=$(random_secret)
    (umask 077; echo "$super_pw" > "$data/pw")
    [ "$(id -u)" = 0 ] && chown postgres: "$data/pw"

    (cd "$data" && as_owner "$pgbin/initdb" -D "$data/data" -U postgres --pwfile="$data/pw" \
        --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 -N >"$data/initdb.log" 2>&1) \
        || { cat "$data/initdb.log" >&2; exit 1; }
    (cd "$data" && as_owner openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$data/data/server.key" -out "$data/data/server.crt" >/dev/null 2>&1)
    as_owner chmod 600 "$data/data/server.key"

    local port tries=0
    while :; do
        port=$(free_port)
        if (cd "$data" && as_owner "$pgbin/pg_ctl" -w -D "$data/data" -l "$data/server.log" \
            -o "-c port=$port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$data -c ssl=on -c fsync=off -c max_connections=200" \
            start >/dev/null); then
            break
        fi
        tries=$((tries + 1))
        [ $tries -lt 5 ] || { cat "$data/server.log" >&2; exit 1; }
    done

    local psql=(psql -X -q -v ON_ERROR_STOP=1 -h "$data" -p "$port")
    "${psql[@]}" -U postgres -d postgres <<SQL
create role qel login password '$qel_pw';
create database qel_mob owner qel;
create database qel_demo owner qel;
SQL
    local journal=() f
    for f in "$here"/../../intake/journal/sql/*.sql; do journal+=(-f "$f"); done
    # stdout: the journal's SQL takes its lock with a select
    "${psql[@]}" -U qel -d qel_demo -f "$sql/company_tables.sql" -f "$sql/company_schema.sql" \
        "${journal[@]}" -f "$sql/company_sample.sql" >/dev/null
    "${psql[@]}" -U qel -d qel_mob -v company_host=127.0.0.1 -v company_port="$port" \
        -v company_db=qel_demo -f "$sql/qel_mob.sql"

    start_pooler "$port"

    (umask 077; cat > "$state/env" <<ENV
ZOREL_PG_HOST=127.0.0.1
ZOREL_PG_PORT=$port
ZOREL_PG_PASSWORD=$qel_pw
ZOREL_PG_SOCKET=$data
ZOREL_PG_CERT=$data/data/server.crt
ZOREL_PG_DATA=$data
ZOREL_PG_COMPANY_DB=qel_demo
ZOREL_PG_POOLER_PORT=$pooler_port
ENV
    )
}

# start_pooler PORT: a pgbouncer of its own in transaction pooling in front of the cluster,
# as the postgres user, in the foreground in the background; sets pooler_port.
start_pooler() {
    local port=$1 tries=0
    (umask 077; printf '"qel" "%s"\n' "$qel_pw" > "$data/pgbouncer.users")
    [ "$(id -u)" = 0 ] && chown postgres: "$data/pgbouncer.users"
    while :; do
        pooler_port=$(free_port)
        cat > "$data/pgbouncer.ini" <<INI
[databases]
qel_demo = host=127.0.0.1 port=$port dbname=qel_demo
qel_mob = host=127.0.0.1 port=$port dbname=qel_mob
* = host=127.0.0.1 port=$port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $pooler_port
unix_socket_dir = $data
auth_type = scram-sha-256
auth_file = $data/pgbouncer.users
pool_mode = transaction
default_pool_size = 20
max_client_conn = 200
logfile = $data/pgbouncer.log
pidfile = $data/pgbouncer.pid
admin_users = qel
ignore_startup_parameters = extra_float_digits
INI
        # it writes its own process id into its pidfile, which stop_cluster reads
        # nothing of the caller's output may stay open in it: ctest waits for that to close
        (cd "$data" && as_owner pgbouncer "$data/pgbouncer.ini") </dev/null >/dev/null 2>&1 &
        local waited=0
        while [ $waited -lt 50 ]; do
            if [ -s "$data/pgbouncer.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$pooler_port") 2>/dev/null; then
                return 0
            fi
            sleep 0.1
            waited=$((waited + 1))
        done
        [ -s "$data/pgbouncer.pid" ] && kill "$(cat "$data/pgbouncer.pid")" 2>/dev/null
        rm -f "$data/pgbouncer.pid"
        tries=$((tries + 1))
        [ $tries -lt 5 ] || { cat "$data/pgbouncer.log" >&2; exit 1; }
    done
}

case "$cmd" in
    start) start_cluster ;;
    stop) stop_cluster ;;
    *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
