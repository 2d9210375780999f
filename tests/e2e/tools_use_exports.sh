#!/bin/sh
# The engine's tools hold no engine code: each loads libKELM632.so and defines
# nothing of the engine's namespace but its own helpers (kelm::tools) and
# nothing of the platform layer (kelm::plat, a shared library of its own).
# With --fails, every binary named must break the rule (the check's own test).
# usage: tools_use_exports.sh [--fails] BINARY...
set -u
expect=pass
if [ "${1:-}" = "--fails" ]; then expect=fail; shift; fi
status=0
for bin in "$@"; do
  why=""
  readelf -d "$bin" | grep -q 'NEEDED.*\[libKELM632\.so\]' || why="does not load libKELM632.so"
  own=$(nm -C --defined-only "$bin" | grep ' kelm::' | grep -v ' kelm::\(tools\|plat\)::' | head -n 3)
  [ -z "$own" ] || why="${why:+$why; }holds engine code: $own"
  name=$(basename "$bin")
  if [ "$expect" = pass ] && [ -n "$why" ]; then echo "FAIL: $name $why"; status=1; fi
  if [ "$expect" = fail ] && [ -z "$why" ]; then echo "FAIL: $name passes the check"; status=1; fi
done
[ $status -eq 0 ] && echo "ok"
exit $status
