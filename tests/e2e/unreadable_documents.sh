#!/bin/sh
# Documents a rule takes that give no text: a folder holding only such files
# (an unknown format, a damaged archive, a spanned archive part) makes CREATE
# fail with a line per file; beside a readable file each still has its line
# and the run succeeds. A ZIP archive of nested, UTF-8-named and streamed
# members gives their words, and `kelm-read` takes a one-word line as text.
# usage: unreadable_documents.sh <kelm-zud> <kelm-query> <kelm-read>
set -eu
zud=$1
query=$2
read=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-unread.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
fail() { printf 'FAIL: %s\n' "$*"; status=1; }
win() { printf 'C:%s' "$1" | tr / '\\'; }

mkdir -p "$dir/D" "$dir/ix" "$dir/src"
printf 'x' > "$dir/D/a.zzz"
printf 'PK\003\004 not really' > "$dir/D/b.zip"
printf 'PK\007\010PK\003\004 first part' > "$dir/D/c.zip"
printf 'Version 6\r\nNAME u\r\nUNDER C\r\nFORMATS ASCII ZIP\r\nAUTO %s\\*.*\r\n' "$(win "$dir/D")" > "$dir/ix/KELM.CFG"
if "$zud" "$dir/ix" CREATE > "$dir/out" 2>&1; then fail "CREATE over unreadable files exited 0"; fi
for f in a.zzz b.zip c.zip; do
  grep -a "^Not indexed - .*$f" "$dir/out" > /dev/null || fail "no line for $f: $(tail -n 5 "$dir/out")"
done
grep -a "spanned" "$dir/out" > /dev/null || fail "the spanned part is not named as such"

# The same beside readable documents: the lines stay, the run succeeds.
printf 'ferry timetable zzplain\n' > "$dir/src/plain.txt"
printf 'abcdefghijklmnop\n' > "$dir/src/w.txt"
(cd "$dir/src" && zip -q - plain.txt | cat > streamed.zip && cp streamed.zip inner.zip && zip -q ../D/outer.zip inner.zip w.txt)
rm -rf "$dir/ix/"KELM.[!C]*
"$zud" "$dir/ix" CREATE > "$dir/out" 2>&1 || fail "CREATE failed: $(tail -n 3 "$dir/out")"
grep -a "^Not indexed - .*a.zzz" "$dir/out" > /dev/null || fail "no line for a.zzz beside readable files"
"$query" --show 10 "$dir/ix" zzplain > "$dir/q" 2>&1 || true
grep -a 'outer.zip (INNER.ZIP) (PLAIN.TXT)' "$dir/q" > /dev/null || fail "nested member not found: $(cat "$dir/q")"
"$query" --show 10 "$dir/ix" abcdefghijklmnop > "$dir/q" 2>&1 || true
grep -a 'outer.zip (W.TXT)' "$dir/q" > /dev/null || fail "one-word member not found: $(cat "$dir/q")"
"$read" --format 33 --lines "$dir/src/w.txt" > "$dir/r" 2>&1 || fail "kelm-read: $(cat "$dir/r")"
grep -a 'abcdefghijklmnop' "$dir/r" > /dev/null || fail "kelm-read gave no word"
exit $status
