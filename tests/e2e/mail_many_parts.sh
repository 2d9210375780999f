#!/bin/sh
# A message of many attachments, on the .eml road and through an mbox: every
# attachment is a document and its words are found, in time and memory that
# follow the count; a message of parts past the bound on parts is read to the
# bound and the parts left out are reported. CI runs a count just past the
# old bound on parts on the .eml road alone (the parse both roads share); by
# hand, with a COUNT, both roads: mail_many_parts.sh kelm-zud kelm-query 100000
# (prints time and peak memory).
# usage: mail_many_parts.sh <kelm-zud> <kelm-query> [COUNT]
set -eu
zud=$1
query=$2
count=${3:-20200}
roads=$([ $# -ge 3 ] && echo 2 || echo 1)
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-manyparts.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export TMPDIR="$dir/tmp" KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/tmp" "$dir/settings" "$dir/run" "$dir/ix/mail" "$dir/mbox"
status=0
fail() { printf 'FAIL: %s\n' "$*"; status=1; }
win() { printf 'C:%s' "$1" | tr / '\\'; }

/usr/bin/python3 - "$dir" "$count" <<'PY'
import sys
d, n = sys.argv[1], int(sys.argv[2])
parts = ['From: ann@example.com\nSubject: many\nDate: Tue, 7 Mar 2006 14:05:09 +0000\nMIME-Version: 1.0\n'
         'Content-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain\n\nthe body zzbody\n']
for i in range(n):
    parts.append('--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename="p%d.txt"\n\nzzpart%d\n' % (i, i))
parts.append('--b--\n')
raw = ''.join(parts).encode()
open(d + '/ix/mail/many.eml', 'wb').write(raw)
open(d + '/mbox/Inbox', 'wb').write(b'From ann@example.com Tue Mar  7 14:05:09 2006\n' + raw + b'\n')
PY
printf 'Version 6\r\nNAME z\r\nFORMATS ASCII EML\r\nEML mail\\*.EML\r\n' > "$dir/ix/KELM.CFG"
[ "$roads" = 2 ] &&
  printf '[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=1\r\n' "$(win "$dir/mbox")" > "$dir/ix/KELM.MAL"

timed=""
[ -x /usr/bin/time ] && timed="/usr/bin/time -v -o $dir/time.out"
$timed "$zud" "$dir/ix" CREATE > "$dir/create.out" 2>&1 || fail "CREATE: $(tail -n 5 "$dir/create.out")"
[ -f "$dir/time.out" ] && grep -E 'Elapsed|Maximum resident' "$dir/time.out"
want=$((roads * (count + 1)))
grep -a "indexed=$want words=[0-9]* remaining=0 failed=0" "$dir/create.out" > /dev/null ||
  fail "not every attachment indexed (want $want): $(grep -a 'indexed=' "$dir/create.out" | tail -n 1)"
for i in 0 $((count - 1)); do
  "$query" "$dir/ix" "zzpart$i" > "$dir/q" 2>&1 || true
  grep -a "Final Result: *$roads\$" "$dir/q" > /dev/null || fail "zzpart$i not on every road: $(tail -n 3 "$dir/q")"
done
if grep -a 'Parts cut' "$dir/create.out" > /dev/null; then fail "parts cut: $(grep -a 'Parts cut' "$dir/create.out")"; fi

# Ten thousand parts past the bound on parts, each a line: the message is
# read to the bound and the report says how many parts were left out.
mkdir -p "$dir/tiny/mail" "$dir/tinybox"
/usr/bin/python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
raw = ('From: ann@example.com\nSubject: zztiny\nContent-Type: multipart/mixed; boundary=t\n\n--t\n\nzztinyfirst\n'
       + '--t\n\n' * 130000 + '--t--\n').encode()
open(d + '/tiny/mail/tiny.eml', 'wb').write(raw)
open(d + '/tinybox/Inbox', 'wb').write(b'From ann@example.com Tue Mar  7 14:05:09 2006\n' + raw + b'\n')
PY
printf 'Version 6\r\nNAME t\r\nFORMATS ASCII EML\r\nEML mail\\*.EML\r\n' > "$dir/tiny/KELM.CFG"
printf '[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=1\r\n' "$(win "$dir/tinybox")" > "$dir/tiny/KELM.MAL"
"$zud" "$dir/tiny" CREATE > "$dir/tiny.out" 2>&1 || fail "CREATE of the tiny parts: $(tail -n 5 "$dir/tiny.out")"
grep -a 'Parts cut - only the first 120000 parts are read, 10001 left out: .*tiny.eml' "$dir/tiny.out" > /dev/null ||
  fail "the .eml road does not report the parts left out: $(grep -a 'cut' "$dir/tiny.out")"
grep -a 'zztiny.*text cut, only the first 120000 parts of its message read, 10001 left out\.' "$dir/tiny/KELM.LOG" \
  > /dev/null 2>&1 || fail "the mail store does not report the parts left out: $(grep -a 'cut' "$dir/tiny.out")"
"$query" "$dir/tiny" zztinyfirst > "$dir/q" 2>&1 || true
grep -a 'Final Result: *2$' "$dir/q" > /dev/null || fail "zztinyfirst not on both roads: $(tail -n 3 "$dir/q")"

left=$(find "$dir/tmp" -type f | wc -l)
[ "$left" -eq 0 ] || fail "temporary files left: $(find "$dir/tmp" -type f | head -n 3)"
exit $status
