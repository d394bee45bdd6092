#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#
#   bash scripts/test.sh              as the user who runs it
#   bash scripts/test.sh --as USER    run by root: builds as root, then runs the tests as USER
#
# Root may read and write any file, so a fault of file rights only shows to an ordinary user:
# CI runs the tests both ways. The user needs to enter the project's folder.
set -euo pipefail
cd "$(dirname "$0")/.."

user=""
if [ "${1:-}" = "--as" ] && [ -n "${2:-}" ]; then
  user=$2
elif [ $# -gt 0 ]; then
  echo "用法：bash scripts/test.sh [--as 用户]" >&2
  exit 2
fi

bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

if [ -z "$user" ] || [ "$(id -u "$user")" = "$(id -u)" ]; then
  exec ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "只有 root 才能以另一个用户（$user）运行测试。" >&2
  exit 2
fi
as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
if ! "${as_user[@]}" test -x "$PWD/scripts"; then
  echo "用户 $user 进不了 $PWD（上级文件夹的权限？），无法以该用户运行测试。" >&2
  exit 2
fi

# For the run the build tree is the user's, as if the user had built it; root gets it back
# afterwards, whatever the outcome. The user's home is a fresh folder of theirs.
owner=$(stat -c %u:%g build)
home=$(mktemp -d)
restore() {
  chown -R "$owner" build
  rm -rf "$home"
}
trap restore EXIT
chown -R "$user:$(id -g "$user")" build "$home"
echo "以用户 $user 运行测试："
"${as_user[@]}" env -i PATH="$PATH" HOME="$home" LANG="${LANG:-C.UTF-8}" QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900
