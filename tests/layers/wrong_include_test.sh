#!/bin/sh
# The layer check passes a tree whose includes look down and fails one where
# a lower layer includes a header of a higher one.
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/engine/low" "$tree/engine/high"
printf 'low  engine/low\nhigh engine/high\n' > "$tree/layers.txt"
printf '#pragma once\n' > "$tree/engine/low/a.h"
printf '#include "engine/low/a.h"\n' > "$tree/engine/high/b.h"
python3 "$check" "$tree" "$tree/layers.txt" || { echo "a downward include failed"; exit 1; }
printf '#include "engine/high/b.h"\n' > "$tree/engine/low/c.cpp"
if python3 "$check" "$tree" "$tree/layers.txt"; then echo "a wrong-way include passed"; exit 1; fi
# Tests may reach any layer.
rm "$tree/engine/low/c.cpp"
printf '#include "engine/high/b.h"\n' > "$tree/engine/low/c_test.cpp"
python3 "$check" "$tree" "$tree/layers.txt" || { echo "a test's include failed"; exit 1; }
exit 0
