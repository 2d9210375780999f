#!/bin/sh
# A shared library exports exactly the names of its version script, each
# under its node: the engine's 141 in the first node, or the count given.
# Later nodes (the engine's developer interface) are listed with their counts.
# usage: check_exports.sh <library.so> <version script> [count]
set -eu
lib=$1 map=$2 want=${3:-141}
tmp=${TMPDIR:-/tmp}/kelm-exports.$$
trap 'rm -f "$tmp".*' EXIT
# "name node" a line; the nodes' own absolute symbols are not exports.
nm -D --defined-only "$lib" | awk '$2 != "A" {
  n = $NF; v = "-"; i = index(n, "@")
  if (i) { v = substr(n, i); sub(/^@+/, "", v); n = substr(n, 1, i - 1) }
  print n, v }' | sort > "$tmp.nm"
awk '{ sub(/#.*/, "") }
  /\{/ { node = ($1 == "{") ? "-" : $1; next }
  /^[ \t]*[A-Za-z_][A-Za-z_0-9]*;[ \t]*$/ { n = $1; sub(/;/, "", n); print n, node }' "$map" | sort > "$tmp.map"
if ! diff -u "$tmp.map" "$tmp.nm"; then
  echo "exported names or their version nodes differ from $map" >&2
  exit 1
fi
first=$(awk '{ sub(/#.*/, "") } /\{/ { print ($1 == "{") ? "-" : $1; exit }' "$map")
n=$(awk -v node="$first" '$2 == node' "$tmp.map" | wc -l)
if [ "$n" -ne "$want" ]; then
  echo "expected $want exports, found $n" >&2
  exit 1
fi
echo "$want exports match the version script"
awk -v node="$first" '$2 != node { c[$2]++ } END { for (k in c) print "and " c[k] " in " k }' "$tmp.map"
