#!/bin/sh
# The shared engine exports exactly the names of its version script, 141 of them.
# usage: check_exports.sh <libKELM632.so> <KELM632.map>
set -eu
lib=$1 map=$2
tmp=${TMPDIR:-/tmp}/kelm-exports.$$
trap 'rm -f "$tmp".*' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | sort > "$tmp.nm"
sed -n 's/^ *\([A-Za-z_][A-Za-z_0-9]*\);$/\1/p' "$map" | sort > "$tmp.map"
if ! diff -u "$tmp.map" "$tmp.nm"; then
  echo "exported names differ from $map" >&2
  exit 1
fi
n=$(wc -l < "$tmp.nm")
if [ "$n" -ne 141 ]; then
  echo "expected 141 exports, found $n" >&2
  exit 1
fi
echo "141 exports match the version script"
