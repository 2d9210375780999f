#!/bin/sh
# The layer check over the tree: the engine's layer file, and the mail store's and
# the programs' where they exist.
set -u
check=$1
root=$2
set -- "$root/engine/layers.txt"
for f in "$root/mailstore/layers.txt" "$root/app/layers.txt"; do
  [ -f "$f" ] && set -- "$@" "$f"
done
exec python3 "$check" "$root" "$@"
