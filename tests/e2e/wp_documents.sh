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
printf 'FORMATS ASCII WORDPERFECT WORDPERFECT42 MSWORD AMIPRO WORDSTAR4 MULTIMATE DW5 WANGWP WANGWPPLUS FW3\r\nAUTO .\\D\\*.*\r\n' > "$dir/KELM.CFG"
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

# LibreOffice's reading of each WordPerfect document (committed): each of its
# words is one of our reader's keys.
expect_libreoffice_words() {  # document, LibreOffice's text of it
  "$read_tool" --format 6 --keys "$dir/D/$1" | sort -u > "$dir/have"
  tr -cs 'A-Za-z\200-\377' '\n' < "$src/tests/fixtures/wp/$2" | grep -v '[^A-Za-z]' |
    tr 'a-z' 'A-Z' | sort -u | grep . > "$dir/want"
  missing=$(comm -23 "$dir/want" "$dir/have")
  if [ -n "$missing" ]; then
    echo "FAIL: $1 lacks" $missing; status=1
  fi
}
expect_libreoffice_words report.wp5 report_libreoffice.txt
expect_libreoffice_words survey.wpd survey_libreoffice.txt
# The WordPerfect 6 summary gives the title LibreOffice gives it.
title=$("$read_tool" --format 6 --lines "$dir/D/survey.wpd" | head -1)
if [ "$title" != "title: Lighthouse survey" ]; then
  echo "FAIL: survey.wpd title: $title"; status=1
fi
exit $status
