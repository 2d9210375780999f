#!/usr/bin/env python3
"""Fails when a file of the engine includes a header of a higher layer.

usage: check_layers.py ROOT LAYERS

ROOT is the source tree, LAYERS the layer table (engine/layers.txt). Tests are not
checked: they may reach any layer.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Test helpers live in tests/support, outside the engine's folders.
TEST_FILE = re.compile(r'_test\.cpp$')


def read_layers(path):
    order, rules = [], []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if parts[0] == 'room':  # the order inside a layer: not a layer
                continue
            if len(parts) != 2:
                sys.exit(f'{path}:{n}: expected "LAYER PATH"')
            layer, prefix = parts
            if layer not in order:
                order.append(layer)
            rules.append((prefix.rstrip('/'), order.index(layer)))
    rules.sort(key=lambda r: len(r[0]), reverse=True)
    return order, rules


def layer_of(rel, rules):
    stem = os.path.splitext(rel)[0]
    for prefix, rank in rules:
        if stem == prefix or rel.startswith(prefix + '/'):
            return rank
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, layers = argv[1], argv[2]
    order, rules = read_layers(layers)
    wrong = []
    for top in ('engine',):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')) or TEST_FILE.search(name):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                own = layer_of(rel, rules)
                if own is None:
                    continue
                with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    # Headers named from the public include folder.
                    target = header if '/' in header else 'include/' + header
                    rank = layer_of(target, rules)
                    if rank is None or rank <= own:
                        continue
                    wrong.append(f'{rel} ({order[own]}) includes {target} ({order[rank]})')
    for w in wrong:
        print(f'wrong-way include: {w}', file=sys.stderr)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
