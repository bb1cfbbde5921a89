#!/usr/bin/env bash
# A throwaway PostgreSQL 15 on 127.0.0.1 for the tests.
#   pg.sh start DIR    initialise (once) and start a cluster in DIR; prints the port
#   pg.sh stop DIR     stop it (fast)
#   pg.sh restart DIR  stop, then start on the same port
# The server refuses to run as root, so its programs run as the postgres user in a folder it owns.
set -euo pipefail
cmd=${1:?start|stop|restart}
dir=${2:?cluster folder}
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}
[ -n "${BASH_VERSION:-}" ] || true

start() {
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    mkdir -p "$dir/data" "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown -R postgres:postgres "$dir"
    chmod 700 "$dir/data"
    as_pg "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
    free_port >"$dir/port"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir/port"
  fi
  port=$(cat "$dir/port")
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c max_connections=200" start >/dev/null
  if ! as_pg "$bindir/psql" -h 127.0.0.1 -p "$port" -U postgres -tAc "SELECT 1 FROM pg_roles WHERE rolname='pos_user'" | grep -q 1; then
    as_pg "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres \
      -c "CREATE ROLE pos_user LOGIN PASSWORD 'pos_test' CREATEDB" \
      -c "CREATE DATABASE kestrova OWNER pos_user" >/dev/null
    # The trigram extension, once, in the schema every connection shares: the tests' schemas of
    # their own all build their search indexes on it, and none of them may own it.
    as_pg "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d kestrova \
      -c "CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public" >/dev/null ||
      echo "pg.sh: pg_trgm not created; product searches run without trigram indexes" >&2
  fi
  echo "$port"
}

stop() {
  as_pg "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  restart) stop; start ;;
  *) echo "usage: $0 start|stop|restart DIR" >&2; exit 2 ;;
esac
