#!/bin/sh
# tools/deps/install on package lists with names that are present and names
# that no machine has: the absent ones are named as missing and the install
# fails aloud; a list of present packages returns at once without a word.
# The install is simulated (KELM_DEPS_DRY_RUN=1), so nothing changes here.
# usage: deps_install.sh <tools/deps/install>
set -eu
install=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-deps.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export KELM_DEPS_DRY_RUN=1
fail() { echo "FAIL: $*"; exit 1; }

# case: all present
printf '# tools\ndpkg\n\n  bash  \n' > "$dir/present.list"
"$install" "$dir/present.list" > "$dir/out" 2>&1 || fail "present packages: exit $?: $(cat "$dir/out")"
[ ! -s "$dir/out" ] || fail "present packages: said $(cat "$dir/out")"

# case: one absent name among present ones
printf 'dpkg\nkelm-no-such-package\nbash\n' > "$dir/absent.list"
rc=0
"$install" "$dir/absent.list" > "$dir/out" 2> "$dir/err" || rc=$?
[ "$rc" -ne 0 ] || fail "absent package: exit 0"
grep -qx 'tools/deps: missing kelm-no-such-package' "$dir/out" || fail "absent package not named: $(cat "$dir/out")"
grep -q 'could not install kelm-no-such-package' "$dir/err" || fail "no failure line: $(cat "$dir/err")"

# case: two lists, the absent name in the second
printf 'dpkg\n' > "$dir/a.list"
printf 'kelm-no-such-package-2\n' > "$dir/b.list"
rc=0
"$install" "$dir/a.list" "$dir/b.list" > "$dir/out" 2>/dev/null || rc=$?
[ "$rc" -ne 0 ] || fail "second list: exit 0"
grep -qx 'tools/deps: missing kelm-no-such-package-2' "$dir/out" || fail "second list: $(cat "$dir/out")"
echo "ok"
