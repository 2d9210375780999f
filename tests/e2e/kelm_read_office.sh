#!/bin/sh
# kelm-read with automatic detection on each committed Office fixture: the
# detected format is the fixture's, and every plain word of the text that
# LibreOffice or gnumeric extracted from it, and of what catdoc extracts now,
# is one of the reader's index keys (numbers aside: spreadsheets hold them as
# numbers, not text). A message file and its attachment, named as the scan
# names it, read as well.
# usage: kelm_read_office.sh <kelm-read> <source folder>
set -eu
tool=$1
src=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-read-office.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0

check() {  # fixture, extracted text, format
  out="$dir/$(basename "$1").keys"
  if ! "$tool" --format 33 --keys "$1" > "$out"; then
    echo "FAIL: $1 does not open"; status=1; return
  fi
  if ! head -1 "$out" | grep -qx "format: $3"; then
    echo "FAIL: $1: $(head -1 "$out"), wanted format $3"; status=1
  fi
  tr -cs 'A-Za-z0-9\200-\377' '\n' < "$2" | grep -v '[^A-Za-z]' | tr 'a-z' 'A-Z' | sort -u > "$dir/want"
  sort -u "$out" > "$dir/have"
  missing=$(comm -23 "$dir/want" "$dir/have")
  if [ -n "$missing" ]; then
    echo "FAIL: $1 lacks" $missing; status=1
  fi
}

office=$src/tests/fixtures/office
check "$office/report.doc" "$office/report.txt" 25
check "$office/slides.ppt" "$office/slides.txt" 47
check "$office/book97.xls" "$office/book.txt" 52
check "$office/book95.xls" "$office/book.txt" 52
check "$src/tests/fixtures/ole/letter.doc" "$src/tests/fixtures/ole/letter.txt" 25

# catdoc's readers of the same formats (field codes aside, which it shows).
if command -v catdoc >/dev/null 2>&1 && command -v xls2csv >/dev/null 2>&1; then
  for f in "$office/report.doc" "$src/tests/fixtures/ole/letter.doc"; do
    catdoc -d utf-8 "$f" | sed 's/HYPERLINK "[^"]*"//' > "$dir/catdoc.txt"
    check "$f" "$dir/catdoc.txt" 25
  done
  for f in "$office/book97.xls" "$office/book95.xls"; do
    xls2csv -d utf-8 "$f" > "$dir/xls2csv.txt"
    check "$f" "$dir/xls2csv.txt" 52
  done
else
  echo "catdoc is not installed: its cross-check is left out"
fi

cp "$src/tests/fuzz/msg/note_with_attachment.msg" "$dir/note.msg"
printf 'From: Ann\nTo: Bob\nCC: Cy\nSubject: Subject\nBody\nmore\n' > "$dir/note.txt"
check "$dir/note.msg" "$dir/note.txt" 54
if ! "$tool" --format 2 "$dir/note.msg (A.TXT)   [__attach_version1.0_#00000000]" | grep -q 'attached text'; then
  echo "FAIL: the attachment of note.msg"; status=1
fi
exit $status
