# Shared by the index scripts (sourced): failure counting, the Windows form of
# a path, and the sixty small documents they index.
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
