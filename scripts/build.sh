#!/usr/bin/env bash
# Configures and builds the suite into build/ (the ready folder is build/dist/).
#
#   bash scripts/build.sh          everything, test programs and benchmarks included
#   bash scripts/build.sh suite    only what the run command starts
#
# Shows one progress line; the compiler's whole output goes to build/build.log, which is named
# when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
: >"$log"

targets=()
for target in "$@"; do
  targets+=(--target "$target")
done

# Once configured, the build itself configures again when a CMake file changed.
steps=()
if [ ! -f build/CMakeCache.txt ]; then
  steps+=("cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo")
fi
steps+=("cmake --build build -j$(nproc) ${targets[*]}")

progress() {
  if [ -t 1 ]; then
    printf '\r\033[K%s' "$1"
  fi
}

(
  for step in "${steps[@]}"; do
    echo "+ $step"
    $step || exit $?
  done
) >>"$log" 2>&1 &
builder=$!
trap 'kill "$builder" 2>/dev/null || true' INT TERM HUP

started=$SECONDS
while kill -0 "$builder" 2>/dev/null; do
  percent=$(tail -n 200 "$log" | sed -n 's/^\[ *\([0-9]*\)%\].*/\1/p' | tail -n 1)
  progress "构建中：${percent:-0}%（$((SECONDS - started)) 秒）"
  sleep 0.5
done
status=0
wait "$builder" || status=$?
progress ""

if [ "$status" -ne 0 ]; then
  echo "构建失败（退出码 $status）。最先的错误：" >&2
  grep -m 10 -E 'error|Error|错误' "$log" >&2 || tail -n 20 "$log" >&2
  echo "完整的构建记录：$PWD/$log" >&2
  exit "$status"
fi
echo "构建完成（$((SECONDS - started)) 秒）。"
