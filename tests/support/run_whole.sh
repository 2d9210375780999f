#!/bin/sh
# Runs one shard of a test binary whole, in one process, its tests shuffled,
# from a fresh working folder and under a temporary folder whose name is
# longer than /tmp's by a good margin (paths near the engine's limits); fails
# when the run leaves a file in either. No test can tell a device sync from
# none, so they are skipped (KELM_TEST_NO_SYNC).
#
# usage: run_whole.sh BINARY SHARD SHARDS SEED   (SEED 0: a new order each run)
set -u
bin=$1 shard=$2 shards=$3 seed=$4
base=$(mktemp -d "${TMPDIR:-/tmp}/kelm-whole.XXXXXX") || exit 2
mkdir "$base/tmp" "$base/cwd"
cd "$base/cwd" || exit 2
rc=0
KELM_TEST_NO_SYNC=1 GTEST_SHARD_INDEX=$shard GTEST_TOTAL_SHARDS=$shards TMPDIR="$base/tmp" \
  "$bin" --gtest_shuffle --gtest_random_seed="$seed" || rc=$?
left=$(cd "$base" && find tmp cwd -mindepth 1 | head -n 20)
if [ -n "$left" ]; then
  echo "FAIL: the run left files behind:"
  echo "$left"
  [ $rc -ne 0 ] || rc=1
fi
cd / && rm -rf "$base"
exit $rc
