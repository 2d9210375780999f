#!/bin/sh
# OPTIMIZE CD and OPTIMIZE CD COMPRESS end to end on an index of three hundred
# documents (some long enough to keep line checkpoints) with gaps in its
# numbering: every query of a fixed set finds the same documents with the
# same hits, and found documents show the same lines with the same hits
# marked, before and after packing; the header says packed (byte 355) and
# compressed (356, with the class entries as byte positions inside KELM.IXB);
# KELM.IXA keeps its entry 0 alone and KELM.IXC holds 484-byte records; CHECK
# passes; an UPDATE that has something to do is refused and changes nothing.
# Then each command is killed with SIGKILL after the k-th write of an index
# file (KELM_TEST_KILL_AFTER_WRITES) at points spread over the run, at every
# one of its last writes (the packing and the installs) and at random
# instants: the next open finds the old index, the rebuilt one or the packed
# one, each answering as before and passing CHECK, and a packing afterwards
# completes and leaves nothing behind.
#
# usage: cd_packing.sh <kelm-zud> <kelm-query> <kelm-show> BUDGET LAST RANDOM
#   BUDGET: seconds for the points spread over OPTIMIZE CD's run ("all": every write)
#   LAST: how many of the last writes are each killed (both commands)
set -u
zud=$1 query=$2 show=$3 budget_s=$4 last_writes=$5 random=$6
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-cdpack.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/docs"
. "$(dirname "$0")/index_docs.sh"

write_docs "$dir/docs"
i=61
while [ $i -le 300 ]; do
  printf 'alpha beta%d gamma the and of word%d common%d\r\nline two delta%d\r\n' \
    $i $i $((i % 7)) $((i % 3)) > "$dir/docs/d$i.txt"
  if [ $((i % 25)) -eq 0 ]; then
    j=1
    while [ $j -le 300 ]; do
      printf 'long line %d of document %d with alpha and zeta%d\r\n' $j $i $((j % 50))
      j=$((j + 1))
    done >> "$dir/docs/d$i.txt"
  fi
  i=$((i + 1))
done
index_updated "$dir/ix" cdpack "$dir/docs" "$dir/docs/d2.txt" "$dir/docs/d5.txt" "$dir/docs/d7"*.txt

# The documents each query finds (by name, with their hits), without numbers,
# and found documents as the viewer shows them, hits marked.
answers() {
  found_all "$1" alpha beta7 "alpha and delta2" the "long and zeta3" "zeta4 and not zeta5"
  for shown in "long and zeta3:2" "alpha:200"; do
    echo "show $shown"
    "$show" "$1" "${shown%:*}" "${shown##*:}" 2>&1
  done
}
check() {
  "$zud" "$1" SUPPORT CHECK > "$dir/check" 2>&1 && grep -q 'All linkages OK' "$dir/check" &&
    ! grep -q -e 'FAILED' -e 'DATABASE FAILS' "$dir/check"
}
numbers() { "$zud" "$1" LIST ALPHA 2>&1 | awk '$2 == "ASCII" { print $1 }' | tr '\n' ' '; }
leftovers() { ls "$1" | grep -E '^KELMRB|^KELMWORK|^KELMCD|\.IX2$|\.IC2$|\.IA2$|\.JNL$'; }
header() { od -An -tu1 -j"$2" -N1 "$1/KELM.IXB" | tr -d ' '; }
size() { stat -c %s "$1"; }

answers "$dir/ix" > "$dir/a.before"
grep -q 'd299.txt' "$dir/a.before" || { echo "FAIL: the index finds nothing"; exit 1; }
grep -q '\[\[zeta3\]\]' "$dir/a.before" || { echo "FAIL: no hits shown"; exit 1; }
grep -q 'd2.txt' "$dir/a.before" && { echo "FAIL: the update kept a removed document"; exit 1; }
check "$dir/ix" || { echo "FAIL: CHECK before: $(tail -n 3 "$dir/check")"; exit 1; }
old_numbers=$(numbers "$dir/ix")
documents=$(echo "$old_numbers" | wc -w)
expected=$(seq 1 "$documents" | tr '\n' ' ')
[ "$old_numbers" != "$expected" ] || { echo "FAIL: the update left no gaps to close"; exit 1; }
cp -a "$dir/ix" "$dir/orig"

# packed FOLDER COMPRESSED: the folder holds a whole packed index.
packed() {
  [ "$(header "$1" 355)" = 1 ] || { fail "$3: not packed"; return; }
  [ "$(header "$1" 356)" = "$2" ] || fail "$3: byte 356 is $(header "$1" 356), not $2"
  [ "$(size "$1/KELM.IXA")" = 6 ] || fail "$3: KELM.IXA holds $(size "$1/KELM.IXA") bytes"
  [ "$(size "$1/KELM.IXC")" = $((documents * 484)) ] || fail "$3: KELM.IXC holds $(size "$1/KELM.IXC") bytes"
  set -- "$1" "$2" "$3" $(od -An -v -td4 -j357 -N36 "$1/KELM.IXB")
  if [ "$2" = 1 ]; then
    # Chains from the first block on, word pages, tags; the profiles last.
    [ "$4" = 3329 ] || fail "$3: the chains start at $4"
    [ "$4" -le "$5" ] && [ "$5" -lt "$7" ] && [ "$7" -le "$8" ] && [ "$8" -lt "${10}" ] &&
      [ "${10}" -le "${11}" ] && [ "${11}" -lt "$6" ] && [ "$6" -lt "$9" ] && [ "$9" -lt "${12}" ] &&
      [ $((${12} + 2 + 1026)) = "$(size "$1/KELM.IXB")" ] ||
      fail "$3: class entries $4 $5 $6 / $7 $8 $9 / ${10} ${11} ${12} in $(size "$1/KELM.IXB") bytes"
  else
    [ "$*" = "$1 $2 $3 0 0 0 0 0 0 0 0 0" ] || fail "$3: class entries $4 .. ${12} without COMPRESS"
  fi
}

for mode in "CD" "CD COMPRESS"; do
  rm -rf "$dir/p"
  cp -a "$dir/orig" "$dir/p"
  # shellcheck disable=SC2086
  "$zud" "$dir/p" OPTIMIZE $mode > "$dir/out" 2>&1 || fail "OPTIMIZE $mode: $(tail -n 3 "$dir/out")"
  grep -q 'Completed CD optimizations.' "$dir/out" && grep -q 'Optimize Complete.' "$dir/out" ||
    fail "OPTIMIZE $mode did not complete: $(tail -n 3 "$dir/out")"
  compressed=0
  [ "$mode" = "CD" ] || compressed=1
  packed "$dir/p" $compressed "OPTIMIZE $mode"
  answers "$dir/p" > "$dir/a.after"
  cmp -s "$dir/a.before" "$dir/a.after" ||
    fail "OPTIMIZE $mode changed what the queries find: $(diff "$dir/a.before" "$dir/a.after" | head -n 5)"
  check "$dir/p" || fail "CHECK after OPTIMIZE $mode: $(tail -n 3 "$dir/check")"
  [ "$(numbers "$dir/p")" = "$expected" ] || fail "OPTIMIZE $mode left gaps: $(numbers "$dir/p")"
  [ -z "$(leftovers "$dir/p")" ] || fail "OPTIMIZE $mode left $(leftovers "$dir/p")"
  [ "$(size "$dir/p/KELM.IXB")" -lt "$(size "$dir/orig/KELM.IXB")" ] || fail "OPTIMIZE $mode did not shrink KELM.IXB"
  cp -a "$dir/p" "$dir/packed$compressed"

  # Nothing to do: up to date; something to do: refused, nothing changed.
  "$zud" "$dir/p" UPDATE > "$dir/out" 2>&1 || fail "UPDATE of an unchanged packed index: $(tail -n 3 "$dir/out")"
  printf 'a new document omega\r\n' > "$dir/docs/new.txt"
  sums=$(cat "$dir/p/KELM.IXA" "$dir/p/KELM.IXB" "$dir/p/KELM.IXC" | md5sum)
  if "$zud" "$dir/p" UPDATE > "$dir/out" 2>&1; then fail "UPDATE of a packed index succeeded"; fi
  grep -q 'Index has been CD-Optimized and cannot be updated. Recreate.' "$dir/out" ||
    fail "UPDATE of a packed index: $(tail -n 3 "$dir/out")"
  [ "$(cat "$dir/p/KELM.IXA" "$dir/p/KELM.IXB" "$dir/p/KELM.IXC" | md5sum)" = "$sums" ] ||
    fail "the refused UPDATE changed the packed index"
  rm -f "$dir/docs/new.txt"
  if "$zud" "$dir/p" OPTIMIZE $mode > "$dir/out" 2>&1; then fail "OPTIMIZE $mode of a packed index succeeded"; fi
  grep -q 'CD-Optimized' "$dir/out" || fail "OPTIMIZE $mode of a packed index: $(tail -n 3 "$dir/out")"
done
cmp -s "$dir/packed0/KELM.IXC" "$dir/packed1/KELM.IXC" && fail "COMPRESS left the tag positions as they were"
[ "$(size "$dir/packed1/KELM.IXB")" -lt "$(size "$dir/packed0/KELM.IXB")" ] || fail "COMPRESS did not shrink KELM.IXB"

# judge WHEN MODE: the killed run left the old index, the rebuilt one or the
# packed one, and the next packing completes.
judge() {
  answers "$dir/t" > "$dir/a.t"
  cmp -s "$dir/a.before" "$dir/a.t" || fail "$1: the answers changed: $(diff "$dir/a.before" "$dir/a.t" | head -n 5)"
  check "$dir/t" || fail "$1: CHECK: $(tail -n 3 "$dir/check")"
  got=$(numbers "$dir/t")
  if [ "$(header "$dir/t" 355)" = 1 ]; then
    compressed=0
    [ "$2" = "CD" ] || compressed=1
    packed "$dir/t" $compressed "$1"
    [ "$got" = "$expected" ] || fail "$1: packed with gaps: $got"
    [ -z "$(leftovers "$dir/t")" ] || fail "$1: packed, but left $(leftovers "$dir/t")"
    return
  fi
  [ "$got" = "$expected" ] || [ "$got" = "$old_numbers" ] || fail "$1: neither index: $got"
  # shellcheck disable=SC2086
  "$zud" "$dir/t" OPTIMIZE $2 > "$dir/out2" 2>&1 || fail "$1: the next OPTIMIZE $2: $(tail -n 3 "$dir/out2")"
  [ -z "$(leftovers "$dir/t")" ] || fail "$1: left $(leftovers "$dir/t")"
  [ "$(header "$dir/t" 355)" = 1 ] || fail "$1: the next OPTIMIZE $2 did not pack"
}

# killed K MODE: OPTIMIZE MODE of a copy killed after its K-th write; 0 when
# it finished.
killed() {
  rm -rf "$dir/t"
  cp -a "$dir/orig" "$dir/t"
  rc=0
  # shellcheck disable=SC2086
  (KELM_TEST_KILL_AFTER_WRITES=$1 exec "$zud" "$dir/t" OPTIMIZE $2 > "$dir/out" 2>&1) 2> /dev/null || rc=$?
  runs=$((runs + 1))
  [ $rc -eq 0 ] && return 0
  [ $rc -eq 137 ] || fail "OPTIMIZE $2 at $1: exit $rc: $(tail -n 3 "$dir/out")"
  judge "OPTIMIZE $2 killed after write $1" "$2"
  return 1
}

# last_write MODE: the number of the run's last write.
last_write() {
  lo=0 hi=1
  while killed_quietly $hi "$1"; do
    lo=$hi
    hi=$((hi * 2))
  done
  while [ $((hi - lo)) -gt 1 ]; do
    mid=$(((lo + hi) / 2))
    if killed_quietly $mid "$1"; then lo=$mid; else hi=$mid; fi
  done
  echo $lo
}
killed_quietly() {
  rm -rf "$dir/t"
  cp -a "$dir/orig" "$dir/t"
  # shellcheck disable=SC2086
  ! (KELM_TEST_KILL_AFTER_WRITES=$1 exec "$zud" "$dir/t" OPTIMIZE $2 > "$dir/out" 2>&1) 2> /dev/null
}

runs=0
for mode in "CD" "CD COMPRESS"; do
  end=$(last_write "$mode" 2> /dev/null)
  [ "$end" -gt 3 ] || fail "OPTIMIZE $mode never wrote"
  # The rebuild's writes (rebuild.sh tries them all) at points spread over
  # the run, once.
  points_begin "$budget_s" $((end - last_writes))
  k=1
  while [ "$mode" = "CD" ] && [ $k -le $((end - last_writes)) ]; do
    killed $k "$mode" && fail "OPTIMIZE $mode: write $k was not before the end"
    points_next
  done
  # The packing and the installs: every one of the last writes.
  j=$end
  while [ $j -gt $((end - last_writes)) ] && [ $j -gt 0 ]; do
    killed $j "$mode" && fail "OPTIMIZE $mode: write $j was not before the end"
    j=$((j - 1))
  done
done
n=0
while [ $n -lt "$random" ]; do
  mode="CD"
  [ $((n % 2)) -eq 0 ] || mode="CD COMPRESS"
  rm -rf "$dir/t"
  cp -a "$dir/orig" "$dir/t"
  # shellcheck disable=SC2086
  ("$zud" "$dir/t" OPTIMIZE $mode > "$dir/out" 2>&1) &
  pid=$!
  sleep "0.$(od -An -N1 -tu1 /dev/urandom | tr -d ' ' | cut -c1)"
  kill -9 $pid 2> /dev/null
  wait $pid 2> /dev/null || :
  runs=$((runs + 1))
  judge "OPTIMIZE $mode at random" "$mode"
  n=$((n + 1))
done

if [ $failures -gt 0 ]; then
  echo "$failures failures in $runs runs"
  exit 1
fi
echo "ok: $runs killed or whole runs"
