#!/bin/sh
# Documents of the older word processors, built from their layouts by
# tests/fixtures/wp/make_wp_docs.py: format detection names each format, and
# an index made over the folder by a CREATE run finds each document by each of
# its words.
# usage: wp_documents.sh <kelm-zud> <kelm-query> <kelm-read> <source folder>
set -eu
zud=$1
query=$2
read_tool=$3
src=$4
dir=$(mktemp -d "${TMPDIR:-/tmp}/wp-documents.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0

/usr/bin/python3 "$src/tests/fixtures/wp/make_wp_docs.py" "$dir/D"
printf 'FORMATS ASCII WORDPERFECT WORDPERFECT42 MSWORD AMIPRO WORDSTAR4\r\nAUTO .\\D\\*.*\r\n' > "$dir/KELM.CFG"
mv "$dir/D/words.txt" "$dir/words.txt"
"$zud" "$dir" CREATE > "$dir/create.log" 2>&1 || { echo "FAIL: CREATE"; cat "$dir/create.log"; exit 1; }

while read -r name format words; do
  got=$("$read_tool" --format 33 --codes "$dir/D/$name" | head -1)
  if [ "$got" != "format: $format" ]; then
    echo "FAIL: $name: $got, wanted format $format"; status=1
  fi
  for w in $words; do
    if ! "$query" "$dir" "$w" | grep -q "D\\\\$name"; then
      echo "FAIL: $w does not find $name"; status=1
    fi
  done
done < "$dir/words.txt"

# LibreOffice's reading of the WordPerfect document (committed): each of its
# words is one of our reader's keys.
"$read_tool" --format 6 --keys "$dir/D/report.wp5" | sort -u > "$dir/have"
tr -cs 'A-Za-z\200-\377' '\n' < "$src/tests/fixtures/wp/report_libreoffice.txt" | grep -v '[^A-Za-z]' |
  tr 'a-z' 'A-Z' | sort -u | grep . > "$dir/want"
missing=$(comm -23 "$dir/want" "$dir/have")
if [ -n "$missing" ]; then
  echo "FAIL: report.wp5 lacks" $missing; status=1
fi
exit $status
