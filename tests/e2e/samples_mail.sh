#!/bin/sh
# The bundled sample mail as the main job indexes it: the mbox through the
# mail store (every message, attachments as documents of their own) and the
# .eml files; a found message shows its hits. The message count is Python's
# mailbox module's.
# usage: samples_mail.sh <kelm-zud> <kelm-show> <source folder>
set -eu
zud=$1 show=$2 src=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-samples.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run"
fail() {
  echo "FAIL: $*"
  for f in "$dir"/*.out; do [ -f "$f" ] && { echo "== $f"; tail -n 40 "$f"; }; done
  exit 1
}
cp -r "$src/samples/KELM.CFG" "$src/samples/mail" "$src/samples/mbox" "$dir/"
printf '[KELM INTERNET]\r\nDir=C:%s\r\nFolders=*\r\nAttachments=1\r\n' "$(printf '%s' "$dir/mbox" | tr / '\\')" >"$dir/KELM.MAL"
"$zud" "$dir" CREATE >"$dir/create.out" 2>&1 || { cat "$dir/create.out"; fail "CREATE"; }
messages=$(/usr/bin/python3 -c 'import mailbox,sys; print(len(mailbox.mbox(sys.argv[1])))' "$dir/mbox/Inbox")
[ "$messages" -ge 30 ] || fail "the sample mailbox holds $messages messages"
grep -q "E-Mail Inbox" "$dir/create.out" || fail "no mail folder in the report"
# Every message of the mailbox is addressed to the team, as are some .eml files.
eml=$(grep -il team "$dir"/mail/*.eml | wc -l)
"$show" "$dir" "team" >"$dir/team.out" || fail "find team"
found=$(sed -n 's/^found *\([0-9]*\) documents.*/\1/p' "$dir/team.out")
attached=$(/usr/bin/python3 -c 'import mailbox,sys; print(sum(p.get_content_type() == "message/rfc822" for m in mailbox.mbox(sys.argv[1]) for p in m.walk()))' "$dir/mbox/Inbox")
[ "$found" -eq $((messages + attached + eml)) ] ||
  fail "team: $found documents for $messages messages, $attached attached ones and $eml .eml files"
"$show" "$dir" "naïve AND quay" >"$dir/hit.out" || fail "find naïve AND quay"
grep -q '\[\[quay, naïve\]\]' "$dir/hit.out" || { cat "$dir/hit.out"; fail "no hit marked"; }
grep -q '^format    53' "$dir/hit.out" || fail "not opened from the mail store"
"$show" "$dir" "bathymetry" >"$dir/att.out" || fail "find bathymetry"
grep -q '(notes-.*\.txt)' "$dir/att.out" || { cat "$dir/att.out"; fail "the attachment is no document"; }
"$show" "$dir" "dredging AND permit" 1 >"$dir/eml.out" || fail "find the attached message"
grep -q '(Message.eml)' "$dir/eml.out" || { cat "$dir/eml.out"; fail "the attached message is no document"; }
# A new .eml whose header is cut says so once: the UPDATE that reads it; the
# next UPDATE, which finds it unchanged, reads nothing of it (nor says it).
/usr/bin/python3 -c 'import sys; open(sys.argv[1], "w").write("From: a@example.org\nSubject: " + "s" * 70000 + "\n\ncutheaderbody\n")' "$dir/mail/cut.eml"
"$zud" "$dir" UPDATE >"$dir/cut1.out" 2>&1 || fail "UPDATE of a cut header: exit $?"
grep -q '^Header cut - .*cut.eml' "$dir/cut1.out" || fail "the cut header is not said"
"$zud" "$dir" UPDATE >"$dir/cut2.out" 2>&1 || fail "UPDATE after the cut header: exit $?"
! grep -q '^Header cut' "$dir/cut2.out" || fail "an unchanged .eml was read again"
grep -q '^Indexes are up to date' "$dir/cut2.out" || fail "the unchanged UPDATE: $(tail -n 3 "$dir/cut2.out")"
"$show" "$dir" "cutheaderbody" >"$dir/cut.out" || fail "find the cut message"
rm "$dir/mail/cut.eml"
"$zud" "$dir" UPDATE >"$dir/cut3.out" 2>&1 || fail "UPDATE after removing the cut message: exit $?"

# What a killed run left in its temporary folders (the engine's and the mail
# store's) goes with the next UPDATE, even one that copies nothing itself.
mkdir -p "$dir/tmp/kelm-$(id -u)/run-1-dead" "$dir/tmp/kelmu-$(id -u)/run-2-dead"
: >"$dir/tmp/kelm-$(id -u)/run-1-dead/.lock"
: >"$dir/tmp/kelm-$(id -u)/run-1-dead/ATT0001.TMP"
: >"$dir/tmp/kelmu-$(id -u)/run-2-dead/KELMU-abcdef.pdf"
TMPDIR="$dir/tmp" "$zud" "$dir" UPDATE >"$dir/swept.out" 2>&1 || fail "UPDATE after a killed run: exit $?"
left=$(find "$dir/tmp" -name '*dead*')
[ -z "$left" ] || fail "a killed run's temporary files stay: $left"

# A whole UPDATE exits 0; with the mailbox folder moved away and the .eml
# files still there, it keeps every message, exits 3 (not every source read)
# and its last line names the store it could not read.
"$zud" "$dir" UPDATE >"$dir/update.out" 2>&1 || fail "UPDATE of the unchanged sample: exit $?"
mv "$dir/mbox" "$dir/mbox.away"
rc=0
"$zud" "$dir" UPDATE >"$dir/partial.out" 2>&1 || rc=$?
[ $rc -eq 3 ] || fail "UPDATE without its mail folder: exit $rc"
tail -n 1 "$dir/partial.out" | grep -q '^Not read whole - 1 source, .*E-Mail: no mail folder could be opened' ||
  fail "the partial run's last line: $(tail -n 1 "$dir/partial.out")"
"$show" "$dir" "team" >"$dir/team2.out" || true  # the first found message is not there to show
[ "$(sed -n 's/^found *\([0-9]*\) documents.*/\1/p' "$dir/team2.out")" -eq "$found" ] || fail "the partial run lost messages"
echo ok
