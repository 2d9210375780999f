#!/bin/sh
# The engine's tools hold no engine code: each loads libKELM632.so and defines
# nothing of the engine's namespace but its own helpers (kelm::tools) and
# nothing of the platform layer (kelm::plat, a shared library of its own).
# With --programs the binaries are the programs and the mail-store library,
# which call no function of the engine's developer interface. With --fails
# every binary named must break the rule (the check's own test).
# usage: tools_use_exports.sh [--fails] [--programs] BINARY...
set -u
expect=pass rule=tool
if [ "${1:-}" = "--fails" ]; then expect=fail; shift; fi
if [ "${1:-}" = "--programs" ]; then rule=program; shift; fi

# Why a binary breaks the rule; nothing when it keeps it.
broken() {
  if [ $rule = program ]; then
    dev=$(nm -D --undefined-only "$1" | grep '@KELM632_DEVELOPER' | head -n 3)
    [ -z "$dev" ] || echo "calls the developer interface: $dev"
    return
  fi
  readelf -d "$1" | grep -q 'NEEDED.*\[libKELM632\.so\]' || echo "does not load libKELM632.so"
  own=$(nm -C --defined-only "$1" | grep ' kelm::' | grep -v ' kelm::\(tools\|plat\)::' | head -n 3)
  [ -z "$own" ] || echo "holds engine code: $own"
}

status=0
for bin in "$@"; do
  why=$(broken "$bin")
  name=$(basename "$bin")
  if [ $expect = pass ] && [ -n "$why" ]; then echo "FAIL: $name $why"; status=1; fi
  if [ $expect = fail ] && [ -z "$why" ]; then echo "FAIL: $name passes the check"; status=1; fi
done
[ $status -eq 0 ] && echo "ok"
exit $status
