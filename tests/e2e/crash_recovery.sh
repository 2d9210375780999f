#!/bin/sh
# Kills index updates with SIGKILL at many points and checks what the next
# open finds: the index as it was before the run (every query of a fixed set
# answers as before, CHECK passes), or for CREATE and REINDEX an index that
# says it is incomplete (or none at all when the run died before its header).
# UPDATE then completes and the queries agree with a fresh CREATE.
#
# The points: after the k-th write of an index file (the engine's test hook
# KELM_TEST_KILL_AFTER_WRITES; the rollback by the next reader is killed
# too), as many points as fit in BUDGET seconds a command, spread over the
# run's writes ("all": every write), and RANDOM kills at random instants. A shared index ("Concurrent
# Set") is also stopped mid-update (KELM_TEST_STOP_AFTER_WRITES): a reader's
# open must not undo the live update, which then finishes.
#
# usage: crash_recovery.sh <kelm-zud> <kelm-query> BUDGET RANDOM COMMAND...
#   COMMAND: UPDATE, ADD, CREATE, REINDEX or SHARED (the stopped update)
#   e.g. crash_recovery.sh kelm-zud kelm-query all 50 UPDATE ADD CREATE REINDEX SHARED
set -u
zud=$1 query=$2 budget_s=$3 random=$4
shift 4
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-crash.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/old" "$dir/new"
. "$(dirname "$0")/index_docs.sh"

# Two states of a documents folder: "old" is indexed first, "new" drops ten
# documents, changes three and adds ten. THE and AND are common words.
write_docs "$dir/old"
cp "$dir/old/"* "$dir/new/"
rm -f "$dir/new/d1"*.txt
for i in 2 3 4; do printf 'changed zeta text the\r\n' > "$dir/new/d$i.txt"; done
touch -d '+1 hour' "$dir/new/d2.txt" "$dir/new/d3.txt" "$dir/new/d4.txt"
i=61
while [ $i -le 70 ]; do printf 'zeta newword%d and\r\n' $i > "$dir/new/n$i.txt"; i=$((i + 1)); done

docs="$dir/docs"
# CRASH_SHARED=1: every index of the run is shared, so that the killed runs
# are those of a shared index (whose writes go to the files at once).
shared_line=
if [ "${CRASH_SHARED:-0}" = 1 ]; then shared_line='CONCURRENT SET\r\n'; fi
# index FOLDER: an index folder of the documents at $docs, optionally shared.
setup() {
  mkdir -p "$1"
  printf 'Version 6\r\nNAME crash\r\nUNDER C\r\n%bASCII %s\\*.TXT\r\n' "${2:-$shared_line}" "$(win "$docs")" > "$1/KELM.CFG"
  printf 'THE\r\nAND\r\n' > "$1/KELM.CWD"
}
# The answers of a fixed set of queries: for each, the summary, the terms and
# every document found with its hits, without the record numbers (an update
# numbers documents otherwise than a fresh CREATE, and so may join the hits of
# neighbouring documents otherwise).
queries() { found_all --no-hits "$1" alpha beta7 common3 delta1 "alpha and delta2" zeta newword61 the; }
use_docs() { rm -rf "$docs"; cp -a "$dir/$1" "$docs"; }

# The expected answers: the old index, and a fresh CREATE of the new folder.
use_docs old
setup "$dir/before"
"$zud" "$dir/before" CREATE > "$dir/out" 2>&1 || { echo "FAIL: CREATE: $(cat "$dir/out")"; exit 1; }
queries "$dir/before" > "$dir/q.before"
grep -q 'C:.*d9.txt' "$dir/q.before" || { echo "FAIL: the old index finds nothing"; exit 1; }
use_docs new
setup "$dir/fresh"
"$zud" "$dir/fresh" CREATE > "$dir/out" 2>&1 || { echo "FAIL: CREATE: $(cat "$dir/out")"; exit 1; }
queries "$dir/fresh" > "$dir/q.fresh"
grep -qi 'newword61' "$dir/q.fresh" || { echo "FAIL: the fresh index lacks the new words"; exit 1; }
if grep -Eq '^  THE +[1-9]' "$dir/q.fresh"; then echo "FAIL: a common word is indexed"; exit 1; fi
# What a whole ADD leaves: the new documents added, nothing removed.
cp -a "$dir/before" "$dir/added"
"$zud" "$dir/added" ADD > "$dir/out" 2>&1 || { echo "FAIL: ADD: $(cat "$dir/out")"; exit 1; }
queries "$dir/added" > "$dir/q.added"

# start COMMAND: a copy of the old index (none for CREATE) in $dir/t.
start() {
  rm -rf "$dir/t"
  if [ "$1" = CREATE ]; then setup "$dir/t"; else cp -a "$dir/before" "$dir/t"; fi
}

# judge COMMAND POINT: what the open after a killed run finds, then UPDATE.
# A run killed after it had committed (its last steps) has done its work.
judge() {
  cmd=$1 at=$2 t="$dir/t"
  journal=no
  [ ! -e "$t/KELM.JNL" ] || journal=yes
  # A reader's open that rolls the journal back is killed in turn, after one
  # to four of its writes; the next open finishes the rollback.
  if [ -e "$t/KELM.JNL" ]; then
    (KELM_TEST_KILL_AFTER_WRITES=$((runs % 4 + 1)) exec "$query" "$t" alpha > /dev/null 2>&1) 2> /dev/null
  fi
  queries "$t" > "$dir/q.t"
  if [ -e "$t/KELM.JNL" ]; then fail "$cmd $at: the open left the journal"; fi
  # The work files of a run that died with its journal go with the rollback.
  if [ $journal = yes ]; then
    for w in '$$$' '$1$' '$2$' '$3$'; do
      [ ! -e "$t/KELM.$w" ] || fail "$cmd $at: the open left the dead run's KELM.$w"
    done
  fi
  done="$dir/q.fresh"
  remade=no
  [ "$cmd" != ADD ] || done="$dir/q.added"
  if { cmp -s "$dir/q.t" "$dir/q.before" && [ "$cmd" != CREATE ]; } || cmp -s "$dir/q.t" "$done"; then
    "$zud" "$t" SUPPORT CHECK > "$dir/check" 2>&1 || fail "$cmd $at: CHECK fails a sound index: $(tail -n 3 "$dir/check")"
    grep -q 'All linkages OK' "$dir/check" || fail "$cmd $at: CHECK does not end sound"
  else
    case $cmd in
      CREATE | REINDEX)
        grep -Eq 'Index updates incomplete - index is corrupt: REINDEX|No KELM index' "$dir/q.t" ||
          fail "$cmd $at: neither the old index nor marked incomplete: $(head -n 4 "$dir/q.t")"
        if "$zud" "$t" SUPPORT CHECK > "$dir/check" 2>&1; then fail "$cmd $at: CHECK passes an unfinished index"; fi
        remade=yes
        ;;
      *) fail "$cmd $at: the index changed: $(diff "$dir/q.before" "$dir/q.t" | head -n 5)" ;;
    esac
  fi
  "$zud" "$t" UPDATE > "$dir/out" 2>&1 || fail "$cmd $at: the next UPDATE failed: $(tail -n 3 "$dir/out")"
  # Over an unfinished creation (not one that died before its header) the
  # UPDATE says that it makes the index again.
  if [ $remade = yes ] && grep -q 'Index updates incomplete' "$dir/q.t" && ! grep -q 'it is made again' "$dir/out"; then
    fail "$cmd $at: the UPDATE makes the index again without a word"
  fi
  queries "$t" > "$dir/q.t"
  cmp -s "$dir/q.t" "$dir/q.fresh" || fail "$cmd $at: after UPDATE: $(diff "$dir/q.fresh" "$dir/q.t" | head -n 5)"
}

# overwrite_blocks: every byte of $dir/s/KELM.IXB after its header becomes 0xFF.
overwrite_blocks() {
  size=$(stat -c %s "$dir/s/KELM.IXB")
  head -c $((size - 3330)) /dev/zero | tr '\0' '\377' | dd of="$dir/s/KELM.IXB" bs=3330 seek=1 conv=notrunc 2> /dev/null
}

# stopped_update K: an UPDATE of $dir/s that stops itself after K writes (its
# process $pid); false when it did not stop.
stopped_update() {
  KELM_TEST_STOP_AFTER_WRITES=$1 "$zud" "$dir/s" "${2:-UPDATE}" > "$dir/out" 2>&1 &
  pid=$!
  waited=0
  while [ $waited -lt 500 ]; do
    state=$(cut -d' ' -f3 "/proc/$pid/stat" 2> /dev/null) || state=
    case $state in T | "") break ;; esac
    sleep 0.01
    waited=$((waited + 1))
  done
  [ "$state" = T ]
}

# A shared index: an update stopped mid-run holds its journal; a reader's open
# goes in without undoing it, and the update then finishes, or, killed, is
# undone by the next reader's open.
shared_update() {
  use_docs old
  rm -rf "$dir/shared"
  setup "$dir/shared" 'CONCURRENT SET\r\n'
  "$zud" "$dir/shared" CREATE > "$dir/out" 2>&1 || fail "shared CREATE: $(cat "$dir/out")"
  queries "$dir/shared" > "$dir/q.shared"
  use_docs new
  for k in 5 40 -30; do
    end=CONT
    if [ $k -lt 0 ]; then k=$((-k)) end=KILL; fi
    cp -a "$dir/shared" "$dir/s"
    stopped_update $k || fail "shared $k: the update did not stop"
    [ -e "$dir/s/KELM.JNL" ] || fail "shared $k: no journal while the update runs"
    "$query" "$dir/s" alpha > "$dir/q.s" 2>&1 || fail "shared $k: a reader is refused: $(head -n 2 "$dir/q.s")"
    [ -e "$dir/s/KELM.JNL" ] || fail "shared $k: a reader's open removed the live journal"
    kill -$end $pid
    if [ $end = KILL ]; then
      wait $pid 2> /dev/null
      queries "$dir/s" > "$dir/q.s"
      [ ! -e "$dir/s/KELM.JNL" ] || fail "shared $k: a reader left the journal of a killed update"
      cmp -s "$dir/q.s" "$dir/q.shared" || fail "shared $k: the killed update was not undone: $(diff "$dir/q.shared" "$dir/q.s" | head -n 5)"
      rm -rf "$dir/s"
      continue
    fi
    wait $pid || fail "shared $k: the stopped update failed: $(tail -n 3 "$dir/out")"
    [ ! -e "$dir/s/KELM.JNL" ] || fail "shared $k: the journal outlived its update"
    queries "$dir/s" > "$dir/q.s"
    grep -qi 'newword61' "$dir/q.s" || fail "shared $k: the update did not finish: $(head -n 5 "$dir/q.s")"
    rm -rf "$dir/s"
  done
  # While an update runs a reader reads the index as it was before it: the
  # journal holds the original bytes of every range the update overwrote (here
  # all of a small index), whatever the files hold now. Bytes that contradict
  # each other and that the journal cannot give (its records are damaged too)
  # are what a reader meets half way through the update's change: the index
  # is busy, not damaged. Once no update runs, the same bytes are damage.
  cp -a "$dir/shared" "$dir/s"
  stopped_update 5 || fail "shared: the update did not stop"
  overwrite_blocks
  queries "$dir/s" > "$dir/q.s"
  cmp -s "$dir/q.s" "$dir/q.shared" || fail "shared: a reader during an update does not read the index as it was: $(diff "$dir/q.shared" "$dir/q.s" | head -n 5)"
  jsize=$(stat -c %s "$dir/s/KELM.JNL")
  head -c $((jsize - 64)) /dev/zero | tr '\0' '\377' | dd of="$dir/s/KELM.JNL" bs=64 seek=1 conv=notrunc 2> /dev/null
  "$query" "$dir/s" alpha > "$dir/q.s" 2>&1 && fail "shared: a find over contradicting bytes succeeded"
  grep -q 'currently changing' "$dir/q.s" || fail "shared: a reader during an update is not told the index is busy: $(grep -i error "$dir/q.s" | head -n 2)"
  kill -KILL $pid
  wait $pid 2> /dev/null
  "$query" "$dir/s" alpha > /dev/null 2>&1  # its open rolls the killed update back
  overwrite_blocks
  "$query" "$dir/s" alpha > "$dir/q.s" 2>&1 && fail "shared: a find over damaged bytes succeeded"
  grep -q 'Corruption detected' "$dir/q.s" || fail "shared: damage without an update is not reported: $(grep -i error "$dir/q.s" | head -n 2)"
  rm -rf "$dir/s"
  # A shared index being made is not read half made: while its CREATE runs a
  # reader is told it is being updated; killed, it is incomplete.
  mkdir -p "$dir/s"
  cp "$dir/shared/KELM.CFG" "$dir/shared/KELM.CWD" "$dir/s/"
  stopped_update 20 CREATE || fail "shared: the CREATE did not stop"
  "$query" "$dir/s" alpha > "$dir/q.s" 2>&1 && fail "shared: a reader reads a half-made index: $(head -n 3 "$dir/q.s")"
  grep -q 'currently being updated' "$dir/q.s" || fail "shared: a reader of a half-made index is told: $(grep -i error "$dir/q.s" | head -n 2)"
  kill -KILL $pid
  wait $pid 2> /dev/null
  "$query" "$dir/s" alpha > "$dir/q.s" 2>&1 && fail "shared: a killed CREATE answers a query: $(head -n 3 "$dir/q.s")"
  grep -q 'Index updates incomplete' "$dir/q.s" || fail "shared: a killed CREATE opens as: $(grep -i error "$dir/q.s" | head -n 2)"
  rm -rf "$dir/s"
}

# run COMMAND: a run killed after k writes, for growing k, until one finishes.
runs=0
for cmd in "$@"; do
  if [ "$cmd" = SHARED ]; then
    shared_update
    continue
  fi
  start $cmd
  points_begin "$budget_s" "$(count_writes "$zud" "$dir/t" $cmd)"
  k=1
  while :; do
    start $cmd
    rc=0
    (KELM_TEST_KILL_AFTER_WRITES=$k exec "$zud" "$dir/t" $cmd > "$dir/out" 2>&1) 2> /dev/null || rc=$?
    runs=$((runs + 1))
    if [ $rc -eq 0 ]; then
      [ $k -gt 1 ] || fail "$cmd never wrote"
      break
    fi
    [ $rc -eq 137 ] || fail "$cmd $k: exit $rc: $(tail -n 3 "$dir/out")"
    judge $cmd "after write $k"
    points_next
  done
  # Kills at random instants within the run's time.
  n=0
  while [ $n -lt "$random" ]; do
    start $cmd
    "$zud" "$dir/t" $cmd > "$dir/out" 2>&1 &
    pid=$!
    sleep "0.0$(od -An -N1 -tu1 /dev/urandom | tr -d ' ' | cut -c1)"
    kill -9 $pid 2> /dev/null
    wait $pid 2> /dev/null
    runs=$((runs + 1))
    judge $cmd "at random"
    n=$((n + 1))
  done
done

if [ $failures -gt 0 ]; then
  echo "$failures failures in $runs killed runs"
  exit 1
fi
echo "ok: $runs killed runs"
