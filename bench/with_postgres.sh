#!/bin/bash
# Runs a benchmark beside a throw-away PostgreSQL cluster on loopback, for comparison:
#   bench/with_postgres.sh build/bench/bench_link [its arguments]
# Installs PostgreSQL (and libpq's headers, which bench_link needs at build time) when missing.
# The cluster lives in a temporary folder and is removed afterwards. Commits are durable, as the
# data server's are: fsync and synchronous_commit on.
set -euo pipefail
bench=${1:?usage: $0 path/to/bench_program}
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || [ ! -f /usr/include/postgresql/libpq-fe.h ]; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y postgresql libpq-dev >/dev/null
  echo "PostgreSQL installed: configure and build again so that $bench links libpq" >&2
fi
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root.
  chown postgres "$dir"
  as_owner=(runuser -u postgres --)
fi
cleanup() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U bench --auth=trust -E UTF8 >/dev/null
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c shared_buffers=256MB -c max_connections=100 -c fsync=on -c synchronous_commit=on" start >/dev/null
QV_BENCH_PG="host=127.0.0.1 port=$port user=bench dbname=postgres" "$bench" "${@:2}"
