#!/bin/sh
# The tools fail aloud: kelm-zud exits non-zero when a run could index
# nothing, and names why; kelm-query reports a document record it cannot read
# instead of showing a hit without a name. Files and folders the user may not
# read are reported by the scan (not " IN USE"), and the run goes on. As root
# the runs are made without capabilities (or else as "nobody"), since root
# reads everything.
# usage: tools_report_errors.sh <kelm-zud> <kelm-query>
set -eu
zud=$1 query=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-tool-errors.XXXXXX")
trap 'chmod -R u+rwx "$dir"; rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/idx" "$dir/docs/open" "$dir/docs/locked"
fail() { echo "FAIL: $*"; exit 1; }
win() { printf 'C:%s' "$1" | tr / '\\'; }
drop=""
if [ "$(id -u)" -eq 0 ]; then
  if setpriv --bounding-set=-all --inh-caps=-all true 2>/dev/null; then
    drop="setpriv --bounding-set=-all --inh-caps=-all"
  else
    drop="setpriv --reuid=65534 --regid=65534 --clear-groups"
  fi
fi
as_user() { $drop "$@"; }
cfg() { printf 'Version 6\r\n%s\r\n' "$1" > "$dir/idx/KELM.CFG"; }
: > "$dir/idx/KELM.CWD"

# case: the only rule names a missing folder
cfg "ASCII $(win "$dir/docs/nope")\\*.TXT"
rc=0
"$zud" "$dir/idx" CREATE > "$dir/out" 2> "$dir/err" || rc=$?
[ "$rc" -ne 0 ] || fail "missing folder: exit 0"
grep -q 'Nothing could be indexed - Rule folder not found' "$dir/err" || fail "missing folder: $(cat "$dir/err")"

# case: a file and a folder the user may not read, beside one that is fine
printf 'fine words\r\n' > "$dir/docs/open/ok.txt"
printf 'secret words\r\n' > "$dir/docs/secret.txt"
printf 'inner words\r\n' > "$dir/docs/locked/in.txt"
cfg "ASCII $(win "$dir/docs")\\**\\*.TXT"
case "$drop" in *reuid*) chown -R 65534:65534 "$dir" ;; esac
chmod 000 "$dir/docs/secret.txt" "$dir/docs/locked"
# The run ends, but it could not read every source: exit 3, not 0.
rc=0
as_user "$zud" "$dir/idx" CREATE > "$dir/out" 2> "$dir/err" || rc=$?
[ "$rc" -eq 3 ] || fail "unreadable: exit $rc: $(cat "$dir/err")"
tail -n 1 "$dir/out" | grep -q '^Not read whole - 2 sources' || fail "unreadable: last line $(tail -n 1 "$dir/out")"
grep -q '^File skipped - no permission to read it: .*secret.txt$' "$dir/out" || fail "unreadable file: $(cat "$dir/out")"
grep -q '^Folder skipped - no permission to read it: .*locked\\$' "$dir/out" || fail "unreadable folder: $(cat "$dir/out")"
! grep -q 'IN USE' "$dir/out" || fail "an unreadable file reported in use"
as_user "$query" "$dir/idx" "fine" > "$dir/out" 2>&1 || fail "query: $(cat "$dir/out")"
grep -q 'ok.txt$' "$dir/out" || fail "the readable file is not indexed: $(cat "$dir/out")"

# case: the only folder may not be read
cfg "ASCII $(win "$dir/docs/locked")\\*.TXT"
rc=0
as_user "$zud" "$dir/idx" CREATE > "$dir/out" 2> "$dir/err" || rc=$?
[ "$rc" -ne 0 ] || fail "unreadable only folder: exit 0"
grep -q 'Nothing could be indexed - Folder skipped - no permission' "$dir/err" || fail "only folder: $(cat "$dir/err")"
chmod 755 "$dir/docs/locked"

# case: a document table that cannot be read
cfg "ASCII $(win "$dir/docs/open")\\*.TXT"
as_user "$zud" "$dir/idx" CREATE > "$dir/out" 2>&1 || fail "create: $(cat "$dir/out")"
: > "$dir/idx/KELM.IXC"
rc=0
as_user "$query" "$dir/idx" "fine" > "$dir/out" 2> "$dir/err" || rc=$?
[ "$rc" -ne 0 ] || fail "query on an empty KELM.IXC: exit 0: $(cat "$dir/out")"
[ -s "$dir/err" ] || fail "query on an empty KELM.IXC: no error"
! grep -Eq 'refs +$' "$dir/out" || fail "a hit without a name: $(cat "$dir/out")"
# case: an index file that may not be read is said to be so, not to be busy
cfg "ASCII $(win "$dir/docs/open")\\*.TXT"
as_user "$zud" "$dir/idx" CREATE > "$dir/out" 2>&1 || fail "create: $(cat "$dir/out")"
chmod 000 "$dir/idx/KELM.IXB"
rc=0
as_user "$query" "$dir/idx" "fine" > "$dir/out" 2> "$dir/err" || rc=$?
chmod 644 "$dir/idx/KELM.IXB"
[ "$rc" -ne 0 ] || fail "query on an unreadable KELM.IXB: exit 0"
! grep -q 'currently being updated' "$dir/out" "$dir/err" || fail "an unreadable KELM.IXB is called busy: $(cat "$dir/out" "$dir/err")"
grep -q 'no permission' "$dir/out" "$dir/err" || fail "an unreadable KELM.IXB: $(cat "$dir/out" "$dir/err")"
echo "ok"
