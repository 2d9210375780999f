#!/bin/sh
# kelm-read with the HTML option: with an HTML export server module on the
# library path a document of a viewer format is read as the raw HTML made of
# it (wide lines, markup not indexed) and the conversion's folder is gone
# afterwards; without the module the document reads in its own format.
# usage: kelm_read_rich.sh <kelm-read> <stand-in server module>
set -eu
tool=$1
standin=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-read-rich.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/mods" "$dir/tmp"
export TMPDIR="$dir/tmp"
printf '<html><body><p>Tide tables for the north pier</p></body></html>' > "$dir/tides.htm"
printf 'Tide tables for the north pier, the south pier, the harbour mouth, the channel buoys and the fuel dock are posted each week' > "$dir/long.htm"

status=0
# No server: read as HTML text (49), as without the option.
"$tool" --format 49 --options 100 --keys "$dir/tides.htm" > "$dir/plain" 2>&1 || status=1
printf 'TIDE\nTABLES\nFOR\nTHE\nNORTH\nPIER\n' > "$dir/want_plain"
if ! diff -u "$dir/want_plain" "$dir/plain"; then echo "without a server: keys differ" >&2; status=1; fi

cp "$standin" "$dir/mods/libHTMSERV.so"
LD_LIBRARY_PATH="$dir/mods" "$tool" --format 49 --options 100 --keys "$dir/tides.htm" > "$dir/rich" 2>&1 || status=1
# The stand-in server puts the page's bytes, as text, into a page of its own
# titled "Converted": its words are the document's, its markup is not indexed.
printf 'format: 50\ntitle: Converted\nCONVERTED\nTIDE\nTABLES\nFOR\nTHE\nNORTH\nPIER\n' > "$dir/want_rich"
if ! diff -u "$dir/want_rich" "$dir/rich"; then echo "with the server: keys differ" >&2; status=1; fi
# Wide lines: a display line may pass 78 columns.
LD_LIBRARY_PATH="$dir/mods" "$tool" --format 49 --options 100 --lines "$dir/long.htm" > "$dir/lines" 2>&1 || status=1
if ! awk 'length($0) > 90 { found = 1 } END { exit !found }' "$dir/lines"; then
  echo "with the server: no wide line:" >&2; cat "$dir/lines" >&2; status=1
fi
left=$(find "$dir/tmp" -mindepth 2 | wc -l)
if [ "$left" -ne 0 ]; then echo "conversion output left behind:" >&2; find "$dir/tmp" >&2; status=1; fi
exit $status
