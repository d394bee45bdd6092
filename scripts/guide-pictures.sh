#!/usr/bin/env bash
# Makes the pictures of the user's guide (help/帮助图片/) afresh from the current windows over
# the demo data, on a private X server at 1366x768, so the guide never shows an older screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh suite windows_look

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
# The guide's pages are 960 pixels wide.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" build/tests/bin/windows_look "$shots" 960 >/dev/null 2>&1

# The picture tool's names, then the guide's.
pictures=(
  login.png        登录.png
  mainwindow.png   主窗口.png
  customers.png    客户中心.png
  custcard.png     客户资料.png
  affairs.png      事务管理.png
  incomingcall.png 来电弹屏.png
  callrecords.png  通话记录.png
  bulksms.png      短信平台.png
)
for ((i = 0; i < ${#pictures[@]}; i += 2)); do
  if [ ! -s "$shots/${pictures[i]}" ]; then
    echo "没有生成图片 ${pictures[i]}：帮助图片未更新。" >&2
    exit 1
  fi
done
for ((i = 0; i < ${#pictures[@]}; i += 2)); do
  cp "$shots/${pictures[i]}" "help/帮助图片/${pictures[i + 1]}"
done
echo "帮助图片已更新：$PWD/help/帮助图片/"
