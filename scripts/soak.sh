#!/usr/bin/env bash
# The long runs of the hostile-peer tests: the same test code and checks as in CTest, with the
# counts that take minutes. CTest runs a few hundred of each with fixed seeds, and every fault
# found so far has a reproduction of its own there.
#
#   what                                                    variable                CTest   here
#   fuzzed frames, before and after the hello (each)        QV_FRAME_FUZZ_COUNT      500    20000
#   fuzzed statements                                       QV_SQL_FUZZ_COUNT        200    2000
#   peers sending a 60 MiB frame at once, last round        QV_LARGE_FRAME_PEERS       8    24
#   sessions one after another, a 16 MiB text each          QV_SEQUENTIAL_SESSIONS     8    32
#
#   bash scripts/soak.sh                                 all of them (about three minutes on an 8-core machine)
#   QV_SQL_FUZZ_COUNT=50000 bash scripts/soak.sh         more statements (hours)
#
# Installs what is missing and builds first, as the test command does. Exits non-zero when a
# check failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen QV_DIST_DIR="$PWD/build/dist"
export QV_FRAME_FUZZ_COUNT=${QV_FRAME_FUZZ_COUNT:-20000}
export QV_SQL_FUZZ_COUNT=${QV_SQL_FUZZ_COUNT:-2000}
export QV_LARGE_FRAME_PEERS=${QV_LARGE_FRAME_PEERS:-24}
export QV_SEQUENTIAL_SESSIONS=${QV_SEQUENTIAL_SESSIONS:-32}
# A long fuzz outlasts Qt Test's five minutes for one test function: a day instead.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-86400000}

status=0
build/tests/bin/tst_hostilepeers fuzzedFramesLeaveTheServerServing fuzzedStatementsLeaveTheServerServing || status=1
build/tests/bin/tst_peermemory largeFramesMeetTheCeiling memoryStaysWithinTheCeilingUnderLargeRequests || status=1
if [ "$status" -eq 0 ]; then
  echo "长时间测试全部通过。"
else
  echo "长时间测试有失败的检查，见上面的 FAIL 行。" >&2
fi
exit "$status"
