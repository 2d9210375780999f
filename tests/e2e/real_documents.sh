#!/bin/sh
# Documents as the programs that write them make them, read by kelm-read with
# automatic detection: the detected format is the document's, and the words of
# the reference tool's text of it (committed beside the fixture, and, where the
# tool is installed, what it extracts now) are the reader's index keys.
# usage: real_documents.sh <kelm-read> <source folder>
set -eu
tool=$1
src=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/real-documents.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
same_words="/usr/bin/python3 $src/tests/e2e/same_words.py"

# document, reference text, format, extra arguments for same_words.py
check() {
  doc=$1 ref=$2 format=$3
  shift 3
  out="$dir/$(basename "$doc").keys"
  if ! "$tool" --format 33 --keys "$doc" > "$out"; then
    echo "FAIL: $doc does not open"; status=1; return
  fi
  if ! head -1 "$out" | grep -qx "format: $format"; then
    echo "FAIL: $doc: $(head -1 "$out"), wanted format $format"; status=1
  fi
  sed -i 1d "$out"
  if ! $same_words "$out" "$ref" "$@" > "$dir/diff"; then
    echo "FAIL: $doc: $(cat "$dir/diff")"; status=1
  fi
}

# Works 4 (its text stream "MN0"), against wps2text.
works=$src/tests/fixtures/works
check "$works/harbour.wps" "$works/harbour_wps2text.txt" 34 --exact
if command -v wps2text >/dev/null 2>&1; then
  wps2text "$works/harbour.wps" > "$dir/wps2text.txt" 2>/dev/null
  check "$works/harbour.wps" "$dir/wps2text.txt" 34 --exact
else
  echo "wps2text is not installed: its cross-check is left out"
fi
exit $status
