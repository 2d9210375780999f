#!/bin/sh
# Drawings made by the test-side drawing writer (the acad fuzz seeds) in a
# folder indexed by CREATE: with the AutoCAD format enabled, an AUTO rule
# detects them and an AUTOCAD rule takes them, and kelm-query finds their
# words; damaged and refused drawings are counted as failed opens; without the
# format the drawings give no words. kelm-read detects each release's drawing
# as format 55.
# usage: kelm_acad_index.sh <kelm-zud> <kelm-query> <kelm-read> <source folder>
set -eu
zud=$1
query=$2
read=$3
seeds=$4/tests/fuzz/acad
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-acad.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
mkdir "$dir/D"
cp "$seeds/AC1015.dwg" "$dir/D/plan.dwg"
cp "$seeds/AC1012.dwg" "$dir/D/r13.dwg"
printf 'a harbour note\r\n' > "$dir/D/note.txt"

create() {  # configuration
  printf "$1" > "$dir/KELM.CFG"
  "$zud" "$dir" CREATE > "$dir/zud.out" 2>&1 || true
}
documents() {  # word
  "$query" "$dir" "$1" 2>/dev/null | sed -n 's/^summary .* documents \([0-9]*\) .*/\1/p'
}
expect() {  # word, documents, what
  got=$(documents "$1")
  if [ "${got:-0}" != "$2" ]; then
    echo "FAIL: $3: $1 in ${got:-0} documents, wanted $2"; status=1
  fi
}

for f in "$seeds"/AC*.dwg; do
  if ! "$read" --format 33 --keys "$f" | head -1 | grep -qx 'format: 55'; then
    echo "FAIL: $f is not detected as a drawing"; status=1
  fi
done

create 'Version 6\r\nFORMATS ASCII AUTOCAD\r\nAUTO .\\D\\*.*\r\n'
for w in SITE ROOM OWNER TITLE BODY; do expect $w 2 "AUTO rule"; done
expect harbour 1 "AUTO rule"

head -c 300 "$seeds/AC1014.dwg" > "$dir/D/cut.dwg"
printf 'AC1009 an old release' > "$dir/D/r11.dwg"
create 'Version 6\r\nFORMATS ASCII AUTOCAD\r\nAUTOCAD .\\D\\*.DWG\r\n'
expect ROOM 2 "AUTOCAD rule"
expect harbour 0 "AUTOCAD rule"
if ! grep -q 'failed=2' "$dir/zud.out"; then
  echo "FAIL: the cut and the old drawing are not counted as failed opens:"; cat "$dir/zud.out"; status=1
fi

create 'Version 6\r\nFORMATS ASCII\r\nAUTO .\\D\\*.*\r\n'
expect ROOM 0 "without the format"
expect harbour 1 "without the format"
exit $status
