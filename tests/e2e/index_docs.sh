# Shared by the index scripts (sourced): failure counting, the Windows form of
# a path, the sixty small documents they index, an index of them and what a
# query finds in it. The scripts set $zud, $query and $dir.
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
win() { printf 'C:%s' "$1" | tr / '\\'; }

# write_docs FOLDER: d1.txt .. d60.txt; THE and AND are common words.
write_docs() {
  i=1
  while [ $i -le 60 ]; do
    printf 'alpha beta%d gamma the and of word%d common%d\r\nline two delta%d\r\n' \
      $i $i $((i % 7)) $((i % 3)) > "$1/d$i.txt"
    i=$((i + 1))
  done
}

# index_updated INDEX NAME DOCS REMOVED...: an index of the .TXT files in DOCS
# (THE and AND common) made by CREATE, then brought up to date by UPDATE after
# the REMOVED files are deleted. A failed run ends the script.
index_updated() {
  local ix="$1" name="$2" docs="$3"
  shift 3
  mkdir -p "$ix"
  printf 'Version 6\r\nNAME %s\r\nUNDER C\r\nASCII %s\\*.TXT\r\n' "$name" "$(win "$docs")" > "$ix/KELM.CFG"
  printf 'THE\r\nAND\r\n' > "$ix/KELM.CWD"
  "$zud" "$ix" CREATE > "$dir/out" 2>&1 || { echo "FAIL: CREATE: $(tail -n 3 "$dir/out")"; exit 1; }
  rm -f "$@"
  "$zud" "$ix" UPDATE > "$dir/out" 2>&1 || { echo "FAIL: UPDATE: $(tail -n 3 "$dir/out")"; exit 1; }
}

# found INDEX QUERY: the documents the query finds (by name, with their hits),
# without numbers, sorted.
found() {
  "$query" --show 1000 "$1" "$2" 2>&1 | grep -Ev '^(open|find) ' | sed -E 's/^ +[0-9]+ +([0-9]+ refs)/\1/' | sort
}

# found_all [--no-hits] INDEX QUERY...: for each query a line "query Q" and
# what found gives for it (--no-hits: without the hit counts), from one
# process that opens the index once: the kill harnesses ask after every kill.
found_all() {
  strip=
  if [ "$1" = --no-hits ]; then
    strip='s/  hits [0-9]+$//;'
    shift
  fi
  ix=$1
  shift
  # kelm-query heads each block itself only when given several queries.
  { [ $# -gt 1 ] || echo "query $1"; "$query" --show 1000 "$ix" "$@" 2>&1; } | awk '/^query /{n++; print n "\t0\t" $0; next} /^(open|find) /{next} {print n "\t1\t" $0}' |
    sed -E "${strip}s/^([0-9]+	1	) +[0-9]+ +([0-9]+ refs)/\1\2/" |
    sort -t "$(printf '\t')" -k1,1n -k2,2n -k3 | cut -f3-
}

# Kill points sized by a time budget. points_begin BUDGET WRITES: the points
# at which a run of WRITES index writes is killed are to take BUDGET seconds
# in all ("all": every write, however long that takes). points_next moves $k
# to the next point: the first writes one by one, then an even spread over
# the writes left, as many points as the pace so far fits in what is left of
# the budget; once it is spent, just past the last write (the run finishes).
points_begin() {
  budget=$1 writes=$2 points=0
  points_t0=$(date +%s%N)
}
points_next() {
  points=$((points + 1))
  if [ "$budget" = all ] || [ "$k" -lt 4 ]; then
    k=$((k + 1))
    return
  fi
  spent=$((($(date +%s%N) - points_t0) / 1000000))
  left=$((budget * 1000 - spent))
  if [ $left -le 0 ]; then
    k=$((writes + 1))
    return
  fi
  fit=$((left * points / (spent + 1)))
  [ $fit -ge 1 ] || fit=1
  step=$(((writes - k) / fit))
  [ $step -ge 1 ] || step=1
  k=$((k + step))
  [ $k -le $((writes + 1)) ] || k=$((writes + 1))
}

# count_writes COMMAND...: the number of index writes a whole run of COMMAND
# makes (the engine's test hook KELM_TEST_COUNT_WRITES).
count_writes() {
  rm -f "$dir/writes"
  KELM_TEST_COUNT_WRITES="$dir/writes" "$@" > "$dir/out" 2>&1
  cat "$dir/writes" 2> /dev/null || echo 0
}
