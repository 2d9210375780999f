#!/bin/sh
# Documents on a UNC share named by network rules: the share is a folder that
# the drive map gives as "\\FILESRV\DOCS"; CREATE indexes its files (and those
# of the sub-folder a rule names) under their "\\FILESRV\DOCS\..." names,
# kelm-query finds them and kelm-show opens one; UPDATE takes a new file, a
# changed one and drops a removed one. A share the map does not know gets a
# report line, and the run says that nothing could be indexed.
# usage: unc_shares.sh <kelm-zud> <kelm-query> <kelm-show>
set -eu
zud=$1 query=$2 show=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/unc-shares.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/share/Sub" "$dir/share/other" "$dir/idx" "$dir/tmp" "$dir/settings" "$dir/run"
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir" TMPDIR="$dir/tmp"
export KELM_DRIVE_MAP="\\\\FILESRV\\DOCS=$dir/share|remote"
printf 'a quokka on the share\r\n' > "$dir/share/top.txt"
printf 'a wombat deeper down\r\n' > "$dir/share/Sub/deep.txt"
printf 'a numbat no rule names\r\n' > "$dir/share/other/not.txt"
printf 'THE\r\n' > "$dir/idx/KELM.CWD"
# The share written in either slash and case; the second rule's root is the same share.
printf 'Version 6\r\nFORMATS ASCII\r\nUNDER NETWORK\r\n  ASCII \\\\FileSrv\\Docs\\*.TXT\r\n  ASCII //filesrv/docs/sub/*.txt\r\n' \
  > "$dir/idx/KELM.CFG"

status=0
fail() { echo "FAIL: $*" >&2; status=1; }
found() {  # word name: the word finds the document of that name, alone
  "$query" "$dir/idx" "$1" > "$dir/q" 2>&1 || true
  grep -q 'documents 1 ' "$dir/q" && grep -qF "$2" "$dir/q" || { fail "$1 does not find $2"; cat "$dir/q" >&2; }
}
absent() {
  "$query" "$dir/idx" "$1" > "$dir/q" 2>&1 || true
  if grep -q 'documents [1-9]' "$dir/q"; then fail "$1 is found"; cat "$dir/q" >&2; fi
}

"$zud" "$dir/idx" CREATE > "$dir/create" 2>&1 || { echo "CREATE failed:" >&2; cat "$dir/create" >&2; exit 1; }
grep -qF '\\FILESRV\DOCS\	 1 files.' "$dir/create" || { fail "no summary of the share"; cat "$dir/create" >&2; }
grep -qF '\\FILESRV\DOCS\Sub\	 1 files.' "$dir/create" || { fail "no summary of its sub-folder"; cat "$dir/create" >&2; }
found quokka '\\FILESRV\DOCS\top.txt'
found wombat '\\FILESRV\DOCS\Sub\deep.txt'
absent numbat
"$show" "$dir/idx" wombat > "$dir/show" 2>&1 || fail "kelm-show"
grep -q 'a \[\[wombat\]\] deeper down' "$dir/show" || { fail "the document does not open"; cat "$dir/show" >&2; }

# UPDATE: one new, one changed (a later time stamp), one removed.
printf 'a bilby arrived later\r\n' > "$dir/share/Sub/new.txt"
printf 'the quokka left, a dingo came\r\n' > "$dir/share/top.txt"
touch -d '2030-01-01 00:00' "$dir/share/top.txt"
rm "$dir/share/Sub/deep.txt"
"$zud" "$dir/idx" UPDATE > "$dir/update" 2>&1 || { echo "UPDATE failed:" >&2; cat "$dir/update" >&2; exit 1; }
found bilby '\\FILESRV\DOCS\Sub\new.txt'
found dingo '\\FILESRV\DOCS\top.txt'
absent wombat

# A share the drive map does not know: a report line, and no empty index
# without a word.
rm -f "$dir"/idx/KELM.IX?
printf 'Version 6\r\nFORMATS ASCII\r\nUNDER NETWORK\r\n  ASCII \\\\NOSUCH\\SHARE\\*.TXT\r\n' > "$dir/idx/KELM.CFG"
if "$zud" "$dir/idx" CREATE > "$dir/missing" 2>&1; then fail "CREATE of an unknown share succeeded"; fi
grep -qF 'Rule folder not found: \\NOSUCH\SHARE\' "$dir/missing" || { fail "no line for the unknown share"; cat "$dir/missing" >&2; }
grep -q 'Nothing could be indexed' "$dir/missing" || { fail "no error for the empty run"; cat "$dir/missing" >&2; }
exit $status
