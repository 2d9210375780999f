#!/bin/sh
# An index whose rule carries the HTML option, built and searched with the
# stand-in HTML export server on the library path: the document is indexed
# from the HTML made of it (a word only the server writes is found), a found
# document opens as that HTML with its hit marked, and no conversion output
# is left in the temporary folder.
# usage: kelm_zud_rich.sh <kelm-zud> <kelm-query> <kelm-show> <stand-in server module>
set -eu
zud=$1 query=$2 show=$3 standin=$4
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-zud-rich.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/idx/docs" "$dir/mods" "$dir/tmp" "$dir/settings" "$dir/run"
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir" TMPDIR="$dir/tmp"
cp "$standin" "$dir/mods/libHTMSERV.so"
export LD_LIBRARY_PATH="$dir/mods"
printf '<html><body><p>Tide tables for the north pier</p></body></html>' > "$dir/idx/docs/tides.htm"
printf 'Version 6\r\nNAME rich\r\nFORMATS ASCII HTML\r\nHTML docs\\*.HTM HTML\r\n' > "$dir/idx/KELM.CFG"
# The index's own settings file: the engine's folder (the build's) is left alone.
printf '[KVHTMLOptionsEx]\r\n' > "$dir/idx/kelmrhtm.cfg"

status=0
"$zud" "$dir/idx" CREATE > "$dir/create" 2>&1 || { echo "CREATE failed:" >&2; cat "$dir/create" >&2; exit 1; }
for word in converted pier; do
  "$query" "$dir/idx" "$word" > "$dir/q" 2>&1 || status=1
  if ! grep -q 'documents 1 ' "$dir/q" || ! grep -q 'docs\\tides.htm' "$dir/q"; then
    echo "query $word: the document is not found:" >&2; cat "$dir/q" >&2; status=1
  fi
done
"$show" "$dir/idx" converted > "$dir/show" 2>&1 || status=1
if ! grep -q '^format    50' "$dir/show" || ! grep -q '\[\[Converted\]\]' "$dir/show"; then
  echo "show: not opened as the converted HTML:" >&2; cat "$dir/show" >&2; status=1
fi
left=$(find "$dir/tmp" -mindepth 2 | wc -l)
if [ "$left" -ne 0 ]; then echo "conversion output left behind:" >&2; find "$dir/tmp" >&2; status=1; fi
exit $status
