#!/bin/sh
# The four delivered files carry their version blocks, read by kelm-version:
# the programs 1.2.0.N, the libraries 6.2.0.N, N the engine's build; a file
# without one is said and fails the tool.
set -eu
tool=$1
shift
out=$("$tool" "$@") || { echo "kelm-version failed: $out"; exit 1; }
build=$(echo "$out" | sed -n 's/^engine 6\.02 build \([0-9]*\)$/\1/p')
[ -n "$build" ] || { echo "no engine line in: $out"; exit 1; }
for want in "KELMemail 1.2.0.$build" "KELMemailIndexer 1.2.0.$build" "libKELM632.so 6.2.0.$build" \
            "libKELMU632.so 6.2.0.$build"; do
  echo "$out" | grep -qx "$want" || { echo "missing \"$want\" in: $out"; exit 1; }
done
if err=$("$tool" /dev/null 2>&1); then echo "a file without a version passed: $err"; exit 1; fi
echo "$err" | grep -q "/dev/null: no version block" || { echo "not said: $err"; exit 1; }
echo ok
