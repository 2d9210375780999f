#!/bin/sh
# A run that fills its disk stops with the disk-shortage error named for what
# it was: a CREATE leaves an index that opens as incomplete (never as an empty
# one) and no work files; an UPDATE leaves the index as it was. The index
# folder lies on a small file system of its own (a tmpfs in a private mount
# namespace); where this process may not make one, the test is skipped (77).
# usage: disk_full.sh <kelm-zud> <kelm-query>
set -u
zud=$1 query=$2
if [ "${KELM_DISK_FULL_INSIDE:-}" != 1 ]; then
  unshare -m true 2> /dev/null || { echo "skipped: no mount namespace"; exit 77; }
  KELM_DISK_FULL_INSIDE=1 exec unshare -m sh "$0" "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-diskfull.XXXXXX")
trap 'umount "$dir/small" 2> /dev/null; rm -rf "$dir"' EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/docs" "$dir/small"
mount -t tmpfs -o size=8m tmpfs "$dir/small" 2> /dev/null || { echo "skipped: no tmpfs mount"; exit 77; }
. "$(dirname "$0")/index_docs.sh"

# Many documents of distinct words: their index outgrows eight megabytes.
/usr/bin/python3 - "$dir/docs" <<'PY'
import random, sys
r = random.Random(7)
letters = "abcdefghijklmnop"
for n in range(1500):
    words = ("".join(r.choice(letters) for _ in range(7)) for _ in range(300))
    open(f"{sys.argv[1]}/d{n}.txt", "w").write(" ".join(words) + " fillword\r\n")
PY
ix="$dir/small/ix"

# Unshared, then shared ("Concurrent Set"): its readers too find it incomplete.
for shared in '' 'CONCURRENT SET\r\n'; do
  rm -rf "$ix"
  mkdir -p "$ix"
  printf 'Version 6\r\nNAME full\r\nUNDER C\r\n%bASCII %s\\*.TXT\r\n' "$shared" "$(win "$dir/docs")" > "$ix/KELM.CFG"
  printf 'THE\r\n' > "$ix/KELM.CWD"
  rc=0
  "$zud" "$ix" CREATE > "$dir/out" 2>&1 || rc=$?
  [ $rc -ne 0 ] || fail "CREATE on a full disk: exit 0"
  grep -q 'CREATE terminated early due to disk space shortage' "$dir/out" ||
    fail "CREATE on a full disk: $(grep -i 'error\|terminated' "$dir/out" | head -n 2)"
  "$query" "$ix" fillword > "$dir/q" 2>&1 && fail "an unfinished CREATE answers a query ($shared)"
  grep -q 'Index updates incomplete' "$dir/q" || fail "an unfinished CREATE ($shared) opens as: $(head -n 2 "$dir/q")"
  for w in '$$$' '$1$' '$2$' '$3$'; do
    [ ! -e "$ix/KELM.$w" ] || fail "the failed CREATE left KELM.$w"
  done
done

# A disk that fills while the scan writes its queue: the error says the disk is full.
rm -rf "$ix"
mkdir -p "$ix"
printf 'Version 6\r\nNAME full\r\nUNDER C\r\nASCII %s\\*.TXT\r\n' "$(win "$dir/docs")" > "$ix/KELM.CFG"
printf 'THE\r\n' > "$ix/KELM.CWD"
free_kb=$(df -k --output=avail "$dir/small" | tail -n 1)
head -c $(((free_kb - 48) * 1024)) /dev/zero > "$dir/small/filler" 2> /dev/null
rc=0
"$zud" "$ix" CREATE > "$dir/out" 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "CREATE on a disk full at its scan: exit 0"
tail -n 1 "$dir/out" | grep -qi 'disk' || fail "a disk full at the scan is said as: $(tail -n 1 "$dir/out")"
rm -f "$dir/small/filler"

# A sound index of a few documents, then an UPDATE that cannot fit.
rm -rf "$ix"
mkdir -p "$ix" "$dir/few"
cp "$dir/docs/d1.txt" "$dir/docs/d2.txt" "$dir/few/"
printf 'Version 6\r\nNAME full\r\nUNDER C\r\nASCII %s\\*.TXT\r\nASCII %s\\*.TXT\r\n' "$(win "$dir/few")" \
  "$(win "$dir/more")" > "$ix/KELM.CFG"
printf 'THE\r\n' > "$ix/KELM.CWD"
mkdir -p "$dir/more"
"$zud" "$ix" CREATE > "$dir/out" 2>&1 || fail "CREATE of two: $(tail -n 2 "$dir/out")"
"$query" "$ix" fillword > "$dir/q" 2>&1 || fail "query of two: $(head -n 2 "$dir/q")"
grep -Ev '^(open|find) ' "$dir/q" > "$dir/q.before"
cp "$dir/docs/"*.txt "$dir/more/"
rc=0
"$zud" "$ix" UPDATE > "$dir/out" 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "UPDATE on a full disk: exit 0"
grep -q 'UPDATE terminated early due to disk space shortage' "$dir/out" ||
  fail "UPDATE on a full disk: $(grep -i 'error\|terminated' "$dir/out" | head -n 2)"
"$query" "$ix" fillword > "$dir/q" 2>&1 || fail "query after the failed UPDATE: $(head -n 2 "$dir/q")"
grep -Ev '^(open|find) ' "$dir/q" > "$dir/q.after"
cmp -s "$dir/q.before" "$dir/q.after" || fail "the failed UPDATE changed the index: $(diff "$dir/q.before" "$dir/q.after" | head -n 4)"
[ $failures -eq 0 ] || exit 1
echo ok
