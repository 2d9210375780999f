#!/bin/sh
# A shared library exports exactly the names of its version script: the
# engine's 141, or the count given.
# usage: check_exports.sh <library.so> <version script> [count]
set -eu
lib=$1 map=$2 want=${3:-141}
tmp=${TMPDIR:-/tmp}/kelm-exports.$$
trap 'rm -f "$tmp".*' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | sort > "$tmp.nm"
sed -n 's/^ *\([A-Za-z_][A-Za-z_0-9]*\);$/\1/p' "$map" | sort > "$tmp.map"
if ! diff -u "$tmp.map" "$tmp.nm"; then
  echo "exported names differ from $map" >&2
  exit 1
fi
n=$(wc -l < "$tmp.nm")
if [ "$n" -ne "$want" ]; then
  echo "expected $want exports, found $n" >&2
  exit 1
fi
echo "$want exports match the version script"
