#!/usr/bin/env python3
"""The layer check on small trees: rooms keep their order, every file of a layer
with rooms sits in one, layer files of several trees are read at once, and two
units that include each other pass only when an include says why.

usage: check_layers_test.py CHECK_LAYERS_PY
"""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]
failures = []

LAYERS = """\
low  engine/low
high engine/high
room engine/high
room engine/high/base
room engine/high/top
"""


def write(tree, rel, text):
    path = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def make_tree(tree):
    write(tree, 'layers.txt', LAYERS)
    write(tree, 'engine/low/a.h', '#pragma once\n')
    write(tree, 'engine/high/root.h', '#include "engine/low/a.h"\n')
    write(tree, 'engine/high/base/b.h', '#include "engine/high/root.h"\n')
    write(tree, 'engine/high/base/b.cpp', '#include "engine/high/base/b.h"\n')
    write(tree, 'engine/high/top/t.h', '#include "engine/high/base/b.h"\n')
    write(tree, 'engine/high/top/deeper/d.h', '#include "engine/high/top/t.h"\n')


def run(tree, *layers):
    files = [os.path.join(tree, f) for f in (layers or ('layers.txt',))]
    r = subprocess.run([sys.executable, CHECK, tree] + files,
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def case(name, setup, expect_pass, expect_text=None, layers=()):
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree)
        setup(tree)
        code, out = run(tree, *layers)
        if (code == 0) != expect_pass:
            failures.append(f'{name}: exit {code}\n{out}')
        elif expect_text and expect_text not in out:
            failures.append(f'{name}: no "{expect_text}" in\n{out}')


case('rooms in order', lambda t: None, True)
case('a test reaches up a room',
     lambda t: write(t, 'engine/high/base/b_test.cpp', '#include "engine/high/top/t.h"\n'), True)
case('an include up a room',
     lambda t: write(t, 'engine/high/base/c.cpp', '#include "engine/high/top/t.h"\n'),
     False, 'up-room include: engine/high/base/c.cpp')
case('the layer folder\'s own room is the lowest',
     lambda t: write(t, 'engine/high/r.cpp', '#include "engine/high/base/b.h"\n'),
     False, 'up-room include: engine/high/r.cpp')
case('a folder outside every room',
     lambda t: write(t, 'engine/high/other/x.cpp', '#include "engine/high/root.h"\n'),
     False, 'not in a room: engine/high/other/x.cpp')
case('a layer without rooms is not room-checked',
     lambda t: write(t, 'engine/low/sub/y.cpp', '#include "engine/low/a.h"\n'), True)
case('a wrong-way include',
     lambda t: write(t, 'engine/low/z.cpp', '#include "engine/high/root.h"\n'),
     False, 'wrong-way include: engine/low/z.cpp')


def two_trees(tree):
    write(tree, 'mailstore/layers.txt', 'store mailstore\nforms mailstore/forms\n')
    write(tree, 'mailstore/m.h', '#include "engine/high/root.h"\n')
    write(tree, 'mailstore/forms/f.h', '#include "mailstore/m.h"\n')


case('a second layer file', two_trees, True, layers=('layers.txt', 'mailstore/layers.txt'))


def two_trees_wrong(tree):
    two_trees(tree)
    write(tree, 'mailstore/n.cpp', '#include "mailstore/forms/f.h"\n')


case('a wrong-way include in a second layer file', two_trees_wrong, False,
     'wrong-way include: mailstore/n.cpp', layers=('layers.txt', 'mailstore/layers.txt'))


def pair(tree, comment=''):
    write(tree, 'app/p.h', '#pragma once\n')
    write(tree, 'app/p.cpp', '#include "app/p.h"\n#include "app/q.h"\n')
    write(tree, 'app/q.h', '#pragma once\n')
    write(tree, 'app/q.cpp', '#include "app/q.h"\n#include "app/p.h"' + comment + '\n')


case('units that include each other', pair, False, 'units include each other: app/p <-> app/q')
case('units that include each other, said why',
     lambda t: pair(t, '  // both ways: the form and its model call back'), True,
     '1 allowed pairs')
case('a comment without a reason', lambda t: pair(t, '  // both ways:'), False,
     'units include each other: app/p <-> app/q')


def pair_in_test(tree):
    write(tree, 'platform/p.h', '#pragma once\n')
    write(tree, 'platform/p.cpp', '#include "platform/p.h"\n')
    write(tree, 'platform/p_test.cpp', '#include "platform/q.h"\n')
    write(tree, 'platform/q.h', '#include "platform/p.h"\n')
    write(tree, 'tests/q_helper.h', '#include "platform/q.h"\n')
    write(tree, 'platform/q.cpp', '#include "tests/q_helper.h"\n')


case('tests do not make pairs', pair_in_test, True)

for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
