#!/bin/sh
# kelm-read on web documents served by a loopback server started here: a page
# named by its address opens with its title and words (also detected, format
# 33), a missing page, a redirect to a local file and an ftp address do not
# open, and no fetched copy is left in the temporary folder afterwards.
# usage: kelm_read_web.sh <kelm-read> <source folder>
set -eu
tool=$1
src=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-read-web.XXXXXX")
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/root" "$dir/tmp"
export TMPDIR="$dir/tmp"

cat > "$dir/root/harbour.htm" <<'PAGE'
<html><head><title>Harbour notices</title></head>
<body><p>Dredging of the north pier starts on Monday.</p></body></html>
PAGE
/usr/bin/python3 "$src/tests/support/web_test_server.py" "$dir/root" "$dir/port" "$dir/log" &
server=$!
i=0
while [ ! -s "$dir/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(cat "$dir/port")
base="http://127.0.0.1:$port"

printf 'title: Harbour notices\nHARBOUR\nNOTICES\nDREDGING\nOF\nTHE\nNORTH\nPIER\nSTARTS\nON\nMONDAY\n' > "$dir/want"
status=0
"$tool" --format 49 --keys "$base/harbour.htm" > "$dir/got" 2> "$dir/err" || status=1
if ! diff -u "$dir/want" "$dir/got"; then echo "format 49: keys differ" >&2; status=1; fi
if [ -s "$dir/err" ]; then echo "unexpected messages:" >&2; cat "$dir/err" >&2; status=1; fi

"$tool" --format 33 --keys "$base/harbour.htm" > "$dir/got33" 2>&1 || status=1
if ! grep -qx 'format: 49' "$dir/got33" || ! grep -qx 'MONDAY' "$dir/got33"; then
  echo "format 33: not detected as HTML:" >&2; cat "$dir/got33" >&2; status=1
fi

for address in "$base/missing.htm" "$base/redirect?to=file:///etc/passwd" "ftp://127.0.0.1:$port/harbour.htm"; do
  if "$tool" --format 49 --keys "$address" > "$dir/out" 2>&1; then
    echo "$address opened:" >&2; cat "$dir/out" >&2; status=1
  elif ! grep -q 'open result 1' "$dir/out"; then
    echo "$address: unexpected answer:" >&2; cat "$dir/out" >&2; status=1
  fi
done

left=$(find "$dir/tmp" -type f | wc -l)
if [ "$left" -ne 0 ]; then echo "fetched copies left behind:" >&2; find "$dir/tmp" -type f >&2; status=1; fi
exit $status
