#!/usr/bin/env bash
# The Debian package as a user meets it: made from the built tree, checked
# (lintian, desktop-file-validate, appstreamcli), installed with apt, then the
# installed programs run on the bundled sample mail with the build tree out of
# their reach (a clean environment, LD_LIBRARY_PATH empty, a new HOME): the
# search program records the mail location, the indexer started as the login
# would start it builds the index at its scheduled time, the search program
# finds the sample's messages, writes the indexer's autostart entry naming the
# installed program, and the indexer starts from that entry and stops. Last
# the package is purged and none of its files may be left.
#
# usage: tests/package/install_package.sh [BUILD_DIR]   (default build/default)
# Needs root (apt) and a built tree; leaves the machine as it found it. Exits
# 77 without root, or when a package of that name is installed already (it
# would be replaced and then removed).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build/default}" && pwd)
package=kelmemail

[ "$(id -u)" = 0 ] || { echo "install_package: skipped, installing needs root"; exit 77; }
if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'install ok'; then
  echo "install_package: skipped, $package is installed already"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelm-package.XXXXXX")
home=$work/home
installed=0
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$p" 2>/dev/null || true
  done
  if [ $installed = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install_package: FAIL: $*" >&2
  for f in "$work"/*.out "$home"/.local/share/KELMemail.search/KELMemailIndexer.log; do
    [ -f "$f" ] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 5))); do "$@" && return 0; sleep 0.2; done
  return 1
}

# The package, from the built tree.
rm -f "$build"/${package}_*.deb
cmake --build "$build" --target package >"$work/cpack.out" 2>&1 || fail "cpack"
deb=$(ls "$build"/${package}_*_amd64.deb)
lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" >"$work/lintian.out" 2>&1 ||
  fail "lintian: $(grep '^E:' "$work/lintian.out" | head -5)"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends computed without the Qt libraries"

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" \
  >"$work/apt-install.out" 2>&1 || fail "apt-get install"
installed=1
mapfile -t files < <(dpkg -L "$package")

desktop-file-validate /usr/share/applications/com.quorvel.kelmemail.desktop \
  /usr/share/applications/com.quorvel.kelmemail.indexer.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/com.quorvel.kelmemail.metainfo.xml >"$work/appstream.out" 2>&1 ||
  fail "appstreamcli validate"
grep -q '^Exec=KELMemail$' /usr/share/applications/com.quorvel.kelmemail.desktop || fail "menu entry's Exec"
for size in 16x16 32x32 48x48 256x256 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/com.quorvel.kelmemail.* >/dev/null 2>&1 || fail "no $size icon"
done

# A new user whose environment knows nothing of the build tree.
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
# (env executes the program: a process started in the background is its own $!.)
run=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/run" TZ=UTC LANG=C.UTF-8 LD_LIBRARY_PATH=
  QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage")
# The Outlook Express store of the sample mailbox (made with the build tree's
# fixture writer, before the programs run).
"$build/bin/kelm-mail-fixtures" oe-from-mbox "$work/store" "$src/samples/mbox/Inbox" >"$work/fixtures.out" 2>&1 ||
  fail "the sample store"
cd "$work"
folder=$("${run[@]}" QT_QPA_PLATFORM=offscreen /usr/bin/KELMemail --oe-store "$work/store" 2>"$work/oe-store.out") ||
  fail "KELMemail --oe-store"
[ -f "$folder/KELM.CFG" ] && [ -f "$folder/KELM.MAL" ] && [ -f "$folder/KELM.CWD" ] || fail "index folder $folder not seeded"
log=$home/.local/share/KELMemail.search/KELMemailIndexer.log

# The indexer, its clock started just before its default run time (9:00
# daily), its minute timer ticking five times a second.
start=$(date -u -d "today 08:59:57" +%s)
"${run[@]}" QT_QPA_PLATFORM=offscreen KELM_TEST_NOW="$start" KELM_TEST_TICK_MS=200 /usr/bin/KELMemailIndexer \
  >"$work/indexer.out" 2>&1 &
pids+=($!)
indexer=$!
wait_for 120 grep -q "Outlook Express: index updated\|index update failed" "$log" 2>/dev/null || fail "no indexer run"
grep -q "Outlook Express: index updated" "$log" || fail "the indexer's run failed"
[ -f "$folder/KELM.IXC" ] || fail "no index made"
maps=$(awk '{print $6}' "/proc/$indexer/maps" | sort -u)
grep -qx /usr/lib/kelmemail/libKELM632.so <<<"$maps" || fail "the indexer runs another engine"
! grep -q "^$build" <<<"$maps" || fail "the indexer maps files of the build tree"

# The search program on a virtual display: "harbour" typed into the search
# bar finds what the sample's messages hold; the search is kept among the
# recent ones with its count. The program then names the indexer in the
# user's autostart entry (the one that runs says a second one is not needed).
cat >"$work/search.sh" <<EOF
#!/usr/bin/env bash
/usr/bin/KELMemail /MSOE >"$work/search.out" 2>&1 &
pid=\$!
for _ in \$(seq 60); do xdotool search --name "KELM:email.search" >/dev/null 2>&1 && break; sleep 0.5; done
sleep 3
awk '{print \$6}' /proc/\$pid/maps | sort -u >"$work/search.maps"
xdotool type --delay 20 harbour
xdotool key Return
sleep 4
import -window root "$work/search.png"
kill -TERM \$pid
wait \$pid
EOF
chmod +x "$work/search.sh"
"${run[@]}" xvfb-run -a -s "-screen 0 1024x768x24" "$work/search.sh" >"$work/xvfb.out" 2>&1 || true
grep -qx /usr/lib/kelmemail/libKELM632.so "$work/search.maps" || fail "the search program runs another engine"
! grep -q "^$build" "$work/search.maps" || fail "the search program maps files of the build tree"
found=$(/usr/bin/python3 - "$home/.config/quorvel/user.reg" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r'^"FullQuery1"=hex:([0-9a-f]*)', text, re.M)
block = bytes.fromhex(m.group(1)) if m else b""
query = block[1025:2050].split(b"\0")[0]
print(int.from_bytes(block[10256:10260], "little", signed=True) if query == b"harbour" else -1)
EOF
)
want=$(/usr/bin/python3 -c 'import mailbox,sys; print(sum(b"harbour" in m.as_bytes().lower() for m in mailbox.mbox(sys.argv[1])))' \
  "$src/samples/mbox/Inbox")
[ "$found" = "$want" ] || fail "harbour: $found documents found, the sample has $want such messages"

entry=$home/.config/autostart/KELMemailIndexer.desktop
[ -f "$entry" ] || fail "no autostart entry"
grep -qx 'Exec="/usr/bin/KELMemailIndexer"' "$entry" || fail "the autostart entry names $(grep ^Exec= "$entry")"
desktop-file-validate "$entry" || fail "desktop-file-validate of the autostart entry"

# Stopped as the session's end stops it; then started from the entry.
kill -TERM "$indexer"
wait_for 30 eval '! kill -0 "$indexer" 2>/dev/null' || fail "the indexer did not stop"
wait "$indexer" || fail "the indexer ended with $?"
before=$(grep -c "schedule loaded" "$log")
exec_line=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
"${run[@]}" QT_QPA_PLATFORM=offscreen "$exec_line" >"$work/autostarted.out" 2>&1 &
pids+=($!)
wait_for 60 eval '[ "$(grep -c "schedule loaded" "$log")" -gt "$before" ]' || fail "the indexer did not start from its entry"
kill -TERM "${pids[-1]}"
wait_for 30 eval '! kill -0 "${pids[-1]}" 2>/dev/null' || fail "the autostarted indexer did not stop"

# Removed, nothing of it stays.
cd /
DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >"$work/apt-purge.out" 2>&1 ||
  fail "apt-get purge"
installed=0
left=()
for f in "${files[@]}"; do
  [ -e "$f" ] || [ -L "$f" ] || continue
  [ -d "$f" ] && [ ! -L "$f" ] && [ -n "$(dpkg -S "$f" 2>/dev/null)" ] && continue  # a folder other packages own
  left+=("$f")
done
for d in /usr/lib/kelmemail /usr/share/kelmemail /usr/share/doc/kelmemail; do [ -e "$d" ] && left+=("$d"); done
[ ${#left[@]} = 0 ] || fail "left after purge: ${left[*]}"
echo "install_package: $deb installed, searched ($found documents), indexed, autostarted and purged"
