#!/usr/bin/env bash
# Installs what is missing, builds, creates the databases if missing and starts the suite on
# its own embedded data: the data server, then the client.
#
# Port: QV_SERVER_PORT when set (0: a free one); otherwise the server's own 211 for root and a
# free unprivileged port for anybody else, since 211 needs root. The client is started only
# once the server listens, with section DataIP of QVRJ_xtpz.ini naming the port it listens on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh suite

dist=build/dist
password=${QV_ADMIN_PASSWORD:-123456}
QV_ADMIN_PASSWORD="$password" "$dist/qvsetup" "$dist" --demo --missing-only

if [ -z "${QV_SERVER_PORT+set}" ] && [ "$(id -u)" -ne 0 ]; then
  echo "端口 211 只有 root 用户才能使用：数据服务器改用一个空闲端口（可用 QV_SERVER_PORT 指定端口）。"
  export QV_SERVER_PORT=0
fi
cd "$dist"

serverOut=$(mktemp)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -f "$serverOut"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# QV_RUN_CLIENT: the client command (tests give a stand-in); the client by default.
client=${QV_RUN_CLIENT:-./QVWORKS}
desktop=yes
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  desktop=""
fi

# The server prints "QVServer listening on port N" once it listens; its reasons for failing
# go to standard error, which stays on this terminal. Without a desktop this command says in
# one line what runs, so the server's own line about it is left out.
if [ -n "$desktop" ]; then
  ./QVServer >"$serverOut" &
else
  ./QVServer >"$serverOut" 2> >(grep --line-buffered -v '^没有可用的图形桌面' >&2) &
fi
server=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^QVServer listening on port \([0-9][0-9]*\).*/\1/p' "$serverOut" | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    status=0
    wait "$server" || status=$?
    server=""
    echo "数据服务器未能启动（退出码 $status，原因见上），客户端不启动。" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "数据服务器 30 秒内没有开始监听，客户端不启动。" >&2
  exit 1
fi

# The client logs in to the port of section DataIP: keep it in step with this server.
if [ -f QVRJ_xtpz.ini ]; then
  awk -v port="$port" '
    function flush() { if (inData && !done) { print "Port=" port eol; done = 1 } }
    {
      line = $0; eol = ""
      if (sub(/\r$/, "", line)) eol = "\r"
      if (line ~ /^[ \t]*\[/) {
        flush()
        name = line; sub(/^[ \t]*\[[ \t]*/, "", name); sub(/[ \t]*\].*$/, "", name)
        inData = (tolower(name) == "dataip")
        print $0; next
      }
      if (inData && !done && tolower(line) ~ /^[ \t]*port[ \t]*=/) { print "Port=" port eol; done = 1; next }
      print $0
    }
    END { if (inData) flush(); else if (!done) { print "[DataIP]"; print "Port=" port } }
  ' QVRJ_xtpz.ini >QVRJ_xtpz.ini.new
  mv QVRJ_xtpz.ini.new QVRJ_xtpz.ini
fi
if [ -z "${QV_RUN_CLIENT:-}" ] && [ -z "$desktop" ]; then
  echo "没有图形桌面（DISPLAY 未设置），客户端需要 X 桌面，不启动：只有数据服务器在端口 $port 上运行，按 Ctrl+C 结束。" >&2
  wait "$server"
  exit
fi
if [ -z "${QV_RUN_CLIENT:-}" ] && [ ! -x ./QVWORKS ]; then
  echo "没有找到客户端 QVWORKS：只有数据服务器在端口 $port 上运行，按 Ctrl+C 结束。" >&2
  wait "$server"
  exit
fi
echo "数据服务器已在端口 $port 上运行。请以 超级管理员 登录，密码 \"$password\"。"
status=0
$client || status=$?
exit "$status"
