#!/bin/sh
# REBUILD end to end: an index with gaps in its numbering (documents removed
# by an update) is rebuilt; every query of a fixed set finds the same
# documents before and after, CHECK passes, the documents are numbered
# 1..n. Then REBUILD is killed with SIGKILL after the k-th write of an index
# file (the engine's test hook KELM_TEST_KILL_AFTER_WRITES) for as many k as
# fit in BUDGET seconds ("all": every k), at each of its last writes and at
# random instants: the next open finds the old index or the rebuilt one,
# either passing CHECK and answering as before, and a REBUILD afterwards
# completes and leaves no work files behind.
#
# usage: rebuild.sh <kelm-zud> <kelm-query> BUDGET RANDOM
set -u
zud=$1 query=$2 budget_s=$3 random=$4
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-rebuild.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/docs"
. "$(dirname "$0")/index_docs.sh"

write_docs "$dir/docs"
index_updated "$dir/ix" rebuild "$dir/docs" "$dir/docs/d2.txt" "$dir/docs/d5.txt" "$dir/docs/d1"*.txt

# The documents each query finds (by name, with their hits), without numbers.
queries() { found_all "$1" alpha beta7 common3 delta1 "alpha and delta2" gamma word33 the; }
check() { "$zud" "$1" SUPPORT CHECK > "$dir/check" 2>&1 && grep -q 'All linkages OK' "$dir/check"; }
numbers() { "$zud" "$1" LIST ALPHA 2>&1 | awk '$2 == "ASCII" { print $1 }' | tr '\n' ' '; }
leftovers() { ls "$1" | grep -E '^KELMRB|^KELMWORK|\.JNL$' ; }

queries "$dir/ix" > "$dir/q.before"
grep -q 'd9.txt' "$dir/q.before" || { echo "FAIL: the index finds nothing"; exit 1; }
grep -q 'd2.txt' "$dir/q.before" && { echo "FAIL: the update kept a removed document"; exit 1; }
check "$dir/ix" || { echo "FAIL: CHECK before: $(tail -n 3 "$dir/check")"; exit 1; }
old_numbers=$(numbers "$dir/ix")
expected=$(seq 1 $(echo "$old_numbers" | wc -w) | tr '\n' ' ')
[ "$old_numbers" != "$expected" ] || { echo "FAIL: the update left no gaps to close"; exit 1; }

cp -a "$dir/ix" "$dir/orig"
"$zud" "$dir/ix" REBUILD > "$dir/out" 2>&1 || fail "REBUILD: $(tail -n 3 "$dir/out")"
grep -q 'Optimize Complete.' "$dir/out" || fail "REBUILD did not complete"
queries "$dir/ix" > "$dir/q.after"
cmp -s "$dir/q.before" "$dir/q.after" || fail "REBUILD changed what the queries find: $(diff "$dir/q.before" "$dir/q.after" | head -n 5)"
check "$dir/ix" || fail "CHECK after REBUILD: $(tail -n 3 "$dir/check")"
[ "$(numbers "$dir/ix")" = "$expected" ] || fail "REBUILD left gaps: $(numbers "$dir/ix")"
[ -z "$(leftovers "$dir/ix")" ] || fail "REBUILD left $(leftovers "$dir/ix")"
[ "$(stat -c %s "$dir/ix/KELM.IXB")" -lt "$(stat -c %s "$dir/orig/KELM.IXB")" ] || fail "REBUILD did not shrink KELM.IXB"

# judge WHEN: the killed run left the old index or the rebuilt one.
judge() {
  queries "$dir/t" > "$dir/q.t"
  cmp -s "$dir/q.before" "$dir/q.t" || fail "$1: the queries changed: $(diff "$dir/q.before" "$dir/q.t" | head -n 5)"
  check "$dir/t" || fail "$1: CHECK: $(tail -n 3 "$dir/check")"
  got=$(numbers "$dir/t")
  [ "$got" = "$expected" ] || [ "$got" = "$old_numbers" ] || fail "$1: neither index: $got"
  "$zud" "$dir/t" REBUILD > "$dir/out2" 2>&1 || fail "$1: the next REBUILD: $(tail -n 3 "$dir/out2")"
  [ -z "$(leftovers "$dir/t")" ] || fail "$1: left $(leftovers "$dir/t")"
  [ "$(numbers "$dir/t")" = "$expected" ] || fail "$1: the next REBUILD left gaps"
}

# killed K: REBUILD of a copy killed after its K-th write; 0 when it finished.
killed() {
  rm -rf "$dir/t"
  cp -a "$dir/orig" "$dir/t"
  rc=0
  (KELM_TEST_KILL_AFTER_WRITES=$1 exec "$zud" "$dir/t" REBUILD > "$dir/out" 2>&1) 2> /dev/null || rc=$?
  runs=$((runs + 1))
  [ $rc -eq 0 ] && return 0
  [ $rc -eq 137 ] || fail "REBUILD $1: exit $rc: $(tail -n 3 "$dir/out")"
  judge "after write $1"
  return 1
}

rm -rf "$dir/t"
cp -a "$dir/orig" "$dir/t"
points_begin "$budget_s" "$(count_writes "$zud" "$dir/t" REBUILD)"
runs=0 k=1 last=0
while ! killed $k; do
  last=$k
  points_next
done
[ $last -gt 3 ] || fail "REBUILD never wrote"
# The last writes (the install) each time.
j=$((k - 1))
while [ $j -gt $last ] && [ $j -ge $((k - 8)) ]; do
  killed $j || :
  j=$((j - 1))
done
n=0
while [ $n -lt "$random" ]; do
  rm -rf "$dir/t"
  cp -a "$dir/orig" "$dir/t"
  ("$zud" "$dir/t" REBUILD > "$dir/out" 2>&1) &
  pid=$!
  sleep "0.0$(od -An -N1 -tu1 /dev/urandom | tr -d ' ' | cut -c1)"
  kill -9 $pid 2> /dev/null
  wait $pid 2> /dev/null || :
  runs=$((runs + 1))
  judge "at random"
  n=$((n + 1))
done

if [ $failures -gt 0 ]; then
  echo "$failures failures in $runs runs"
  exit 1
fi
echo "ok: $runs killed or whole runs"
