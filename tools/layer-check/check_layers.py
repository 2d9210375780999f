#!/usr/bin/env python3
"""Fails when a file includes a header of a higher layer or room, when a file of
a layer with rooms sits in none, or when two units include each other.

usage: check_layers.py ROOT LAYERS [LAYERS...]

ROOT is the source tree; each LAYERS file (engine/layers.txt, mailstore/layers.txt,
app/layers.txt) governs the files its paths name. Its lines, lowest first:

  LAYER PATH   a layer and a folder or file (without extension: the .h and .cpp of
               one concept); the longest match wins
  room PATH    a room of the layer PATH lies in; rooms of one layer are listed
               lowest first

A file's room is the longest listed room holding its folder; a room that is a
layer's own folder holds only the files directly in it, so that a new subfolder
has to be given a place. A file may include headers of its own room, of a room
of its layer listed before its own, and of lower layers. A layer path without
rooms is not room-checked.

Over the whole tree (engine, mailstore, app, platform, tools), no two units (x.h
with its x.cpp) include each other, unless one of the include lines between them
says why with a trailing comment "// both ways: REASON".

Tests are not checked: they may reach anything.
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"(.*)$', re.M)
BOTH_WAYS = re.compile(r'//\s*both ways:\s*\S')
SOURCE = ('.h', '.cpp', '.c')
# Test helpers live in tests/support, outside the checked folders.
TEST_FILE = re.compile(r'_test\.cpp$')
UNIT_TREES = ('engine', 'mailstore', 'app', 'platform', 'tools')


class Layers:
    def __init__(self, path):
        self.path = path
        self.order = []       # layer names, lowest first
        self.rules = []       # (path, rank), longest path first
        self.rooms = []       # (path, rank, position among the layer's rooms)
        self.paths = []       # the layer lines' paths, as written
        rooms = []
        with open(path, encoding='utf-8') as f:
            for n, line in enumerate(f, 1):
                line = line.split('#', 1)[0].strip()
                if not line:
                    continue
                parts = line.split()
                if len(parts) != 2:
                    sys.exit(f'{path}:{n}: expected "LAYER PATH" or "room PATH"')
                kind, where = parts[0], parts[1].rstrip('/')
                if kind == 'room':
                    rooms.append((where, n))
                    continue
                if kind not in self.order:
                    self.order.append(kind)
                self.rules.append((where, self.order.index(kind)))
                self.paths.append(where)
        self.rules.sort(key=lambda r: len(r[0]), reverse=True)
        seen = collections.Counter()
        for where, n in rooms:
            rank = self.layer_of(where)
            if rank is None:
                sys.exit(f'{path}:{n}: room {where} lies in no layer')
            if any(r[0] == where for r in self.rooms):
                sys.exit(f'{path}:{n}: room {where} listed twice')
            self.rooms.append((where, rank, seen[rank]))
            seen[rank] += 1
        # Longest first, so that the innermost room holding a folder wins.
        self.rooms.sort(key=lambda r: len(r[0]), reverse=True)
        self.layer_paths = set(self.paths)

    def layer_of(self, rel):
        stem = os.path.splitext(rel)[0]
        for prefix, rank in self.rules:
            if stem == prefix or rel == prefix or rel.startswith(prefix + '/'):
                return rank
        return None

    def line_of(self, rel):
        """The layer line whose path holds rel."""
        stem = os.path.splitext(rel)[0]
        for prefix, _ in self.rules:
            if stem == prefix or rel.startswith(prefix + '/'):
                return prefix
        return None

    def has_rooms(self, line):
        """Whether the part of a layer that a layer line names is room-checked."""
        return any(r == line or r.startswith(line + '/') or line.startswith(r + '/')
                   for r, _, _ in self.rooms)

    def room_of(self, rel):
        folder = os.path.dirname(rel)
        for room, rank, pos in self.rooms:
            if folder == room:
                return room, pos
            if folder.startswith(room + '/') and room not in self.layer_paths:
                return room, pos
        return None

    def files(self, root):
        """The files the layer lines name, tests left out."""
        found = set()
        for where in self.paths:
            full = os.path.join(root, where)
            if os.path.isdir(full):
                for folder, _, names in os.walk(full):
                    for name in names:
                        found.add(os.path.relpath(os.path.join(folder, name), root))
            else:
                found.update(where + ext for ext in SOURCE if os.path.isfile(full + ext))
        return sorted(f for f in found if f.endswith(SOURCE) and not TEST_FILE.search(f)
                      and not f.startswith('tests/'))


def includes(root, rel):
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        text = f.read()
    for header, rest in INCLUDE.findall(text):
        # Headers named from the public include folder.
        yield (header if '/' in header else 'include/' + header), rest


def check_layers(root, layers):
    wrong = []
    for rel in layers.files(root):
        own = layers.layer_of(rel)
        if own is None:
            continue
        own_room = None
        if layers.has_rooms(layers.line_of(rel)):
            own_room = layers.room_of(rel)
            if own_room is None:
                wrong.append(f'not in a room: {rel}')
        for target, _ in includes(root, rel):
            rank = layers.layer_of(target)
            if rank is None or rank < own:
                continue
            if rank > own:
                wrong.append(f'wrong-way include: {rel} ({layers.order[own]}) includes '
                             f'{target} ({layers.order[rank]})')
                continue
            if own_room is None:
                continue
            room = layers.room_of(target)
            # A header of the layer's parts that have no rooms sits beside the order.
            if room is None or room[1] <= own_room[1]:
                continue
            wrong.append(f'up-room include: {rel} ({own_room[0]}) includes {target} ({room[0]})')
    return wrong


def check_units(root):
    """Pairs of units that include each other, and those marked as allowed."""
    edges = collections.defaultdict(dict)  # unit -> {unit: marked}
    for top in UNIT_TREES:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(SOURCE) or TEST_FILE.search(name):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                unit = os.path.splitext(rel)[0]
                for target, rest in includes(root, rel):
                    other = os.path.splitext(target)[0]
                    if other == unit:
                        continue
                    marked = bool(BOTH_WAYS.search(rest))
                    edges[unit][other] = edges[unit].get(other, False) or marked
    bad, allowed = [], []
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, {}):
                (allowed if edges[a][b] or edges[b][a] else bad).append(f'{a} <-> {b}')
    return bad, allowed


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    wrong = []
    for path in argv[2:]:
        wrong += check_layers(root, Layers(path))
    bad, allowed = check_units(root)
    for w in wrong:
        print(w, file=sys.stderr)
    for b in bad:
        print(f'units include each other: {b} (mark one include "// both ways: REASON")',
              file=sys.stderr)
    for a in allowed:
        print(f'allowed both ways: {a}')
    print(f'{len(allowed)} allowed pairs of units that include each other, {len(bad)} not allowed')
    return 1 if wrong or bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
