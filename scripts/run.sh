#!/usr/bin/env bash
# Installs what is missing, builds, creates the databases if missing and starts the suite on
# its own embedded data: the data server, then the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

dist=build/dist
password=${QV_ADMIN_PASSWORD:-123456}
"$dist/qvsetup" "$dist" --password "$password" --demo --missing-only

port=${QV_SERVER_PORT:-211}
export QV_SERVER_PORT=$port
cd "$dist"
if [[ $port =~ ^[0-9]+$ ]] && [ -f QVRJ_xtpz.ini ]; then
  # The client logs in to the port of section DataIP: keep it in step with this server.
  sed -i '/^\[DataIP\]/,/^\[/ s/^Port=.*/Port='"$port"'/' QVRJ_xtpz.ini
fi
./QVServer &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
echo "Data server started on port $port. Log in as 超级管理员 with the password \"$password\"."
if [ -x ./QVWORKS ]; then
  ./QVWORKS
else
  wait $server
fi
