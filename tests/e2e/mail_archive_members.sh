#!/bin/sh
# Members of an archive attached to a message, on the .eml road and through
# the mail store (an mbox): each member is a document; a member beyond the
# expansion bound (ZIPLIMITS) is reported and never written out; an UPDATE
# with nothing changed reads no member again; no temporary file is left.
# usage: mail_archive_members.sh <kelm-zud> <kelm-query>
set -eu
zud=$1
query=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-mailzip.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export TMPDIR="$dir/tmp" KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/tmp" "$dir/settings" "$dir/run" "$dir/ix/mail" "$dir/mbox"
status=0
fail() { printf 'FAIL: %s\n' "$*"; status=1; }
win() { printf 'C:%s' "$1" | tr / '\\'; }

/usr/bin/python3 - "$dir" <<'PY'
import email.mime.application, email.mime.multipart, email.mime.text, io, sys, zipfile
d = sys.argv[1]
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(12):
        z.writestr('logs/m%02d.txt' % i, 'the tern count zzmember%d at the weir\n' % i)
    z.writestr('huge.txt', 'zzhuge tide readings\n' * 150000)  # 3 MB, past a 1 MB bound
m = email.mime.multipart.MIMEMultipart()
m['From'] = 'ann@example.com'
m['Subject'] = 'logs'
m['Date'] = 'Tue, 7 Mar 2006 14:05:09 +0000'
m.attach(email.mime.text.MIMEText('see the archive zzbody\n'))
a = email.mime.application.MIMEApplication(b.getvalue(), 'zip')
a.add_header('Content-Disposition', 'attachment', filename='logs.zip')
m.attach(a)
raw = m.as_bytes()
open(d + '/ix/mail/logs.eml', 'wb').write(raw)
open(d + '/mbox/Inbox', 'wb').write(b'From ann@example.com Tue Mar  7 14:05:09 2006\n' + raw + b'\n')
PY
printf 'Version 6\r\nNAME z\r\nFORMATS ASCII EML ZIP\r\nZIPLIMITS 1 64\r\nEML mail\\*.EML\r\n' > "$dir/ix/KELM.CFG"
printf '[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=1\r\n' "$(win "$dir/mbox")" > "$dir/ix/KELM.MAL"

"$zud" "$dir/ix" CREATE > "$dir/create.out" 2>&1 || fail "CREATE: $(tail -n 5 "$dir/create.out")"
for i in 0 5 11; do
  "$query" "$dir/ix" "zzmember$i" > "$dir/q" 2>&1 || true
  grep -a 'Final Result: *2$' "$dir/q" > /dev/null || fail "zzmember$i not in both roads: $(cat "$dir/q")"
done
[ "$(grep -ac 'expansion bound.*(logs.zip) (HUGE.TXT)$' "$dir/create.out")" -eq 2 ] ||
  fail "the member past the bound is not reported on both roads: $(grep -a HUGE "$dir/create.out")"
"$query" "$dir/ix" zzhuge > "$dir/q" 2>&1 || true
grep -a 'Final Result: *0$' "$dir/q" > /dev/null || grep -a 'No references' "$dir/q" > /dev/null ||
  fail "the member past the bound was read: $(cat "$dir/q")"

"$zud" "$dir/ix" UPDATE > "$dir/update.out" 2>&1 || fail "UPDATE: $(tail -n 5 "$dir/update.out")"
if grep -a 'M0[0-9].TXT.*words' "$dir/update.out" > /dev/null; then
  fail "an unchanged member was read again: $(grep -a 'words' "$dir/update.out" | head -n 3)"
fi
left=$(find "$dir/tmp" -type f | wc -l)
[ "$left" -eq 0 ] || fail "temporary files left: $(find "$dir/tmp" -type f)"
exit $status
