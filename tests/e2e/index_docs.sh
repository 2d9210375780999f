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
