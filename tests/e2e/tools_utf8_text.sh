#!/bin/sh
# The tools take their words in UTF-8 and print in UTF-8: a query typed in
# UTF-8 finds the Windows-1252 document that holds the word, and the terms
# and document names come back in UTF-8 without control bytes, a file name
# in UTF-8 as it is.
# usage: tools_utf8_text.sh <kelm-zud> <kelm-query>
set -eu
zud=$1
query=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/tools-utf8.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
mkdir "$dir/docs"
printf 'The estágio of Žena in the náboženské harbour\r\n' | iconv -f utf-8 -t cp1252 > "$dir/docs/plain.txt"
printf 'A harbour letter\r\n' > "$dir/docs/Qualéamúsica.txt"
"$zud" init "$dir" "$dir/docs"
"$zud" "$dir" CREATE > "$dir/create.log" 2>&1 || { echo "FAIL: CREATE"; cat "$dir/create.log"; exit 1; }

# word typed, term the engine shows, document found
while read -r word term doc; do
  out=$("$query" "$dir" "$word") || { echo "FAIL: $word: kelm-query failed"; status=1; continue; }
  printf '%s\n' "$out" | grep -q "^  $term  *1$" || { echo "FAIL: $word: no term $term in"; printf '%s\n' "$out"; status=1; }
  printf '%s\n' "$out" | grep -q "refs  docs\\\\$doc$" || { echo "FAIL: $word does not find $doc"; printf '%s\n' "$out"; status=1; }
  if printf '%s\n' "$out" | iconv -f utf-8 -t utf-8 >/dev/null 2>&1; then :; else
    echo "FAIL: $word: the output is not UTF-8"; status=1
  fi
  if printf '%s\n' "$out" | tr -d '\n\t' | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "FAIL: $word: control bytes in the output"; status=1
  fi
done <<'ROWS'
estágio ESTÁGIO plain.txt
žena ŽENA plain.txt
NÁBOŽENSKÉ NÁBOŽENSKÉ plain.txt
letter LETTER Qualéamúsica.txt
ROWS
exit $status
