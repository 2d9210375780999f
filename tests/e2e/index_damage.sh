#!/bin/sh
# Damages copies of an index, one file at a time (a single flipped bit, or the
# file cut short), and runs CHECK, finds and UPDATE on each copy. None may end
# the process (a signal or the fatal exit 16) or hang; CHECK succeeds exactly
# when it ends "All linkages OK."; an UPDATE on a copy that CHECK fails does
# not succeed, and one that stops on damage leaves the files as they were.
#
# usage: index_damage.sh <kelm-zud> <kelm-query> COUNT [SEED [BUDGET]]
#   COUNT damaged copies of each of KELM.IXA, KELM.IXB and KELM.IXC, fewer
#   where a file's third of BUDGET seconds is spent first; one in eight is a
#   truncation. A failure line names the file, the damage and the seed.
set -u
zud=$1 query=$2 count=$3 seed=${4:-$$} budget_s=${5:-0}
first_seed=$seed
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-damage.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/docs"
failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}
win() { printf 'C:%s' "$1" | tr / '\\'; }
limit=30  # seconds any one run may take

# The index: documents with shared and own words, THE a common word.
i=1
while [ $i -le 40 ]; do
  printf 'alpha beta%d gamma the word%d common%d\r\nline two delta%d and more%d\r\n' \
    $i $i $((i % 7)) $((i % 3)) $((i % 11)) > "$dir/docs/d$i.txt"
  i=$((i + 1))
done
mkdir -p "$dir/good"
printf 'Version 6\r\nNAME damage\r\nUNDER C\r\nASCII %s\\*.TXT\r\n' "$(win "$dir/docs")" > "$dir/good/KELM.CFG"
printf 'THE\r\n' > "$dir/good/KELM.CWD"
"$zud" "$dir/good" CREATE > "$dir/out" 2>&1 || { echo "FAIL: CREATE: $(cat "$dir/out")"; exit 1; }
"$zud" "$dir/good" SUPPORT CHECK > "$dir/out" 2>&1 || { echo "FAIL: CHECK of the good index: $(cat "$dir/out")"; exit 1; }
cp -a "$dir/good" "$dir/t"
"$zud" "$dir/t" UPDATE > "$dir/out" 2>&1 || { echo "FAIL: UPDATE of the good index: $(cat "$dir/out")"; exit 1; }
grep -q 'Indexes are up to date' "$dir/out" || { echo "FAIL: the good index is not up to date: $(cat "$dir/out")"; exit 1; }
# The update a copy meets: three in four a removed, a changed and a new
# document; the others nothing to do.
cp -a "$dir/docs" "$dir/same"
rm "$dir/docs/d7.txt"
printf 'changed words alpha\r\n' > "$dir/docs/d8.txt"
touch -d '+1 hour' "$dir/docs/d8.txt"
printf 'alpha newcomer\r\n' > "$dir/docs/n1.txt"
mv "$dir/docs" "$dir/changed"

# A number from the seed (a linear congruential sequence), below $1.
rand() {
  seed=$(((seed * 1103515245 + 12345) % 2147483648))
  r=$((seed / 65536 % $1))
}

flip() {
  byte=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ (1 << $3))))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
}

# run NAME COMMAND...: the exit code in $rc; a signal, exit 16 or a hang fails.
run() {
  what=$1
  shift
  rc=0
  timeout -s KILL $limit "$@" > "$dir/out" 2>&1 || rc=$?
  if [ $rc -eq 137 ]; then
    fail "$damage: $what hangs"
  elif [ $rc -ge 128 ]; then
    fail "$damage: $what ends by signal $((rc - 128)): $(tail -n 2 "$dir/out")"
  elif [ $rc -eq 16 ]; then
    fail "$damage: $what ends the process: $(tail -n 2 "$dir/out")"
  fi
}

sums() { cksum "$1/KELM.IXA" "$1/KELM.IXB" "$1/KELM.IXC"; }

cases=0 check_failed=0 refused=0
for name in KELM.IXA KELM.IXB KELM.IXC; do
  size=$(wc -c < "$dir/good/$name")
  n=0
  file_t0=$(date +%s)
  while [ $n -lt "$count" ]; do
    if [ "$budget_s" -gt 0 ] && [ $n -gt 0 ] && [ $(($(date +%s) - file_t0)) -ge $((budget_s / 3)) ]; then break; fi
    n=$((n + 1))
    rm -rf "$dir/t"
    cp -a "$dir/good" "$dir/t"
    rand 8
    if [ $r -eq 0 ]; then
      rand "$size"
      damage="$name cut to $r of $size bytes"
      truncate -s "$r" "$dir/t/$name"
    else
      rand "$size"
      pos=$r
      rand 8
      damage="$name bit $r of byte $pos"
      flip "$dir/t/$name" "$pos" "$r"
    fi
    cases=$((cases + 1))
    rm -rf "$dir/docs"
    rand 4
    if [ $r -eq 0 ]; then cp -a "$dir/same" "$dir/docs"; else cp -a "$dir/changed" "$dir/docs"; fi

    run CHECK "$zud" "$dir/t" SUPPORT CHECK
    sound=0
    if grep -q '^  End of Check - All linkages OK\.$' "$dir/out"; then sound=1; fi
    if [ $rc -eq 0 ] && [ $sound -eq 0 ]; then fail "$damage: CHECK exits 0 without ending sound"; fi
    if [ $rc -ne 0 ] && [ $sound -eq 1 ]; then fail "$damage: CHECK fails yet ends \"All linkages OK\""; fi
    [ $rc -eq 0 ] || check_failed=$((check_failed + 1))
    check_rc=$rc

    for q in alpha beta3 "alpha and common2" delta1 newcomer; do run "find $q" "$query" "$dir/t" "$q"; done

    before=$(sums "$dir/t")
    run UPDATE "$zud" "$dir/t" UPDATE
    if [ $rc -eq 0 ] && [ $check_rc -ne 0 ]; then
      fail "$damage: UPDATE succeeds on an index that CHECK fails: $(tail -n 1 "$dir/out")"
    elif [ $rc -ne 0 ]; then
      refused=$((refused + 1))
      if grep -q 'Corruption detected in index' "$dir/out" && [ "$(sums "$dir/t")" != "$before" ]; then
        fail "$damage: UPDATE stopped on damage but changed the index"
      fi
      [ ! -e "$dir/t/KELM.JNL" ] || fail "$damage: UPDATE left its journal"
    else
      run "CHECK after UPDATE" "$zud" "$dir/t" SUPPORT CHECK
      [ $rc -eq 0 ] || fail "$damage: UPDATE succeeded and left an index that CHECK fails: $(grep -m 2 -v OK "$dir/out")"
    fi
  done
done

if [ $failures -gt 0 ]; then
  echo "$failures failures in $cases damaged copies (seed $first_seed)"
  exit 1
fi
echo "ok: $cases damaged copies, $check_failed failed CHECK, $refused refused by UPDATE (seed $first_seed)"
