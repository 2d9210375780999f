#!/bin/sh
# A message in an mbox longer than the mail store reads of one: the report
# names the document that lost its end and says at what size it was cut,
# with attachments listed apart (the attachment the cut fell in) and without
# (the message); a message within the bound says nothing of the kind.
# usage: mail_store_cut.sh <kelm-zud> <kelm-query>
set -eu
zud=$1
query=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-mailcut.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export TMPDIR="$dir/tmp" KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/tmp" "$dir/settings" "$dir/run" "$dir/mbox"
status=0
fail() { printf 'FAIL: %s\n' "$*"; status=1; }
win() { printf 'C:%s' "$1" | tr / '\\'; }

# Blank lines make the bulk: 66 MB that cost the reader no words.
/usr/bin/python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
head = ('From ann@example.com Tue Mar  7 14:05:09 2006\nFrom: ann@example.com\nSubject: zzhuge\n'
        'MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="b"\n\n'
        '--b\nContent-Type: text/plain\n\nzzbodyword\n'
        '--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename="big.txt"\n\nzzfirstword\n')
with open(d + '/mbox/Inbox', 'w') as f:
    f.write(head)
    line = ' ' * 99 + '\n'
    for _ in range(66 * 1024 * 1024 // 100):
        f.write(line)
    f.write('zzlastword\n--b--\n\n')
    f.write('From bob@example.com Wed Mar  8 09:00:00 2006\nFrom: bob@example.com\nSubject: zzsmall\n\nzzsmallword\n')
PY
for attachments in 1 0; do
  ix="$dir/ix$attachments"
  mkdir -p "$ix"
  printf 'Version 6\r\nNAME z\r\nFORMATS ASCII\r\n' > "$ix/KELM.CFG"
  printf '[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=%s\r\n' "$(win "$dir/mbox")" "$attachments" > "$ix/KELM.MAL"
  "$zud" "$ix" CREATE > "$dir/create.out" 2>&1 || fail "CREATE ($attachments): $(tail -n 5 "$dir/create.out")"
  note='text cut, only the first 64 MB of its message read'
  grep -a "$note" "$dir/create.out" > /dev/null || fail "attachments=$attachments: the run says nothing of the cut"
  # The log names the document with the line.
  lines=$(grep -a "$note" "$ix/KELM.LOG" 2>/dev/null || true)
  [ "$(printf '%s\n' "$lines" | grep -c .)" -eq 1 ] || fail "attachments=$attachments: not one line: $lines"
  case $attachments in
    1) printf '%s' "$lines" | grep -a 'zzhuge (big.txt)' > /dev/null || fail "the line names no attachment: $lines" ;;
    0) printf '%s' "$lines" | grep -a 'zzhuge' > /dev/null || fail "the line names no message: $lines" ;;
  esac
  if grep -a 'zzsmall.*text cut' "$ix/KELM.LOG" > /dev/null 2>&1; then fail "a whole message said to be cut"; fi
  "$query" "$ix" zzfirstword > "$dir/q" 2>&1 || true
  grep -a 'Final Result: *1$' "$dir/q" > /dev/null || fail "attachments=$attachments: zzfirstword not found: $(tail -n 3 "$dir/q")"
done
left=$(find "$dir/tmp" -type f | wc -l)
[ "$left" -eq 0 ] || fail "temporary files left: $(find "$dir/tmp" -type f | head -n 3)"
exit $status
