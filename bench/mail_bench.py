#!/usr/bin/python3
"""Indexing and query benchmark of the engine against a peer mail indexer.

Generates N messages (gen_corpus.py), indexes them with ZUD_Function CREATE
through bench/mail_bench, changes 1% and runs UPDATE; does the same with the
peer (`notmuch new`), then asks both a fixed mix of questions in-process and
prints one table with the ratios (ours / peer: below 1 is better for time).

  mail_bench.py --count N [--seed S] [--reps R] [--work DIR] [--bin DIR] [--reuse-peer]

The peer's figures are kept beside the work folder (bench-peer-N-S.json); with
--reuse-peer a later run of ours on the same N and seed takes them from there
instead of timing the peer again (it takes over an hour for 200,000 messages).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_corpus  # noqa: E402

CHANGE_EVERY = 100  # 1% of the messages change before the update
BUDGET_MS = 10000   # a query stops repeating after 3 runs and this much time (both sides)


def run_measured(argv, env=None, cwd=None):
    """Runs a program; returns (seconds, peak resident MB, stdout)."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd)
    out = p.stdout.read().decode(errors="replace")
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - t0
    if p.returncode != 0:
        sys.stderr.write("%s failed (%d):\n%s%s" % (" ".join(argv), p.returncode, out, err))
    return seconds, usage.ru_maxrss / 1024.0, out


def folder_bytes(path, names=None):
    total = 0
    for root, _, files in os.walk(path):
        for f in files:
            if names is None or f.upper() in names:
                total += os.path.getsize(os.path.join(root, f))
    return total


def kelm_config(root):
    with open(os.path.join(root, "KELM.CFG"), "w", newline="\r\n") as f:
        f.write("Version 6\nNAME Mail benchmark\nFORMATS ASCII\nDateRecognition Set\n"
                "NumberRecognition Set\n\nUNDER HERE\nASCII .\\DOCS\\**\\*.TXT\n")


def notmuch_config(root):
    path = os.path.join(root, "notmuch-config")
    with open(path, "w") as f:
        f.write("[database]\npath=%s\n[user]\nname=Bench\nprimary_email=bench@example.com\n"
                "[new]\ntags=inbox;\nignore=\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n"
                % os.path.join(root, "maildir"))
    return path


def query_mix(seed):
    """The fixed questions, ours and the peer's spelling of each."""
    import random
    vocab = gen_corpus.make_vocabulary(random.Random(seed))
    words = [w for w in vocab if w.isalpha() and w.islower() and len(w) >= 4]
    top, common, common2, rare = words[0], words[150], words[160], words[20000]
    a, b, c, d = words[40], words[60], words[300], words[400]
    prefix = words[500][:3]
    return [
        ("rare word", rare, rare),
        ("common word", common, common),
        ("word in nearly every message", top, top),
        ("two-word AND", "%s AND %s" % (a, b), "%s and %s" % (a, b)),
        ("OR", "%s OR %s" % (c, d), "%s or %s" % (c, d)),
        ("NOT", "%s NOT %s" % (a, b), "%s and not %s" % (a, b)),
        ("phrase", "%s %s" % (top, common), '"%s %s"' % (top, common)),
        ("word proximity", "%s W/5 %s" % (common, common2), "%s NEAR/5 %s" % (common, common2)),
        ("prefix wildcard", prefix + "*", prefix + "*"),
        ("date range", "1 January 2018 TO 31 December 2018", "date:2018-01-01..2018-12-31"),
        ("sort by date, large result", "SORT -7|" + top, "SORT|" + top),
    ]


def peer_queries(db_path, config, mix, reps):
    import notmuch2
    results = []
    db = notmuch2.Database(db_path, mode=notmuch2.Database.MODE.READ_ONLY, config=config)
    try:
        for _, _, q in mix:
            sort = notmuch2.Database.SORT.UNSORTED
            if q.startswith("SORT|"):
                q, sort = q[5:], notmuch2.Database.SORT.NEWEST_FIRST
            times, count = [], 0
            for _ in range(reps):
                if len(times) >= 3 and sum(times) > BUDGET_MS:
                    break
                t0 = time.perf_counter()
                count = 0
                for m in db.messages(q, sort=sort, exclude_tags=[]):
                    m.messageid  # what a host reads to list the message
                    count += 1
                times.append((time.perf_counter() - t0) * 1000)
            times.sort()
            results.append((count, times[len(times) // 2], times[min(len(times) - 1, int(0.95 * (len(times) - 1) + 0.5))]))
    finally:
        db.close()
    return results


def ours_queries(binary, root, mix, reps):
    qfile = os.path.join(root, "queries.txt")
    with open(qfile, "w") as f:
        for _, q, _ in mix:
            f.write(q + "\n")
    _, _, out = run_measured([binary, "query", root, str(reps), qfile])
    rows = {}
    for line in out.splitlines():
        p = line.split()
        if p and p[0] == "query":
            err = " ".join(p[9:]) if len(p) > 8 else ""
            rows[int(p[1])] = (int(p[3]), float(p[5]), float(p[7]), err)
        elif p and p[0] == "error":
            sys.stderr.write("ours: %s\n" % line)
    return [rows.get(i + 1, (0, float("nan"), float("nan"), "no answer")) for i in range(len(mix))]


def ours_index(binary, root, command):
    seconds, mb, out = run_measured([binary, "index", root, command])
    for line in out.splitlines():
        if line.startswith("error"):
            sys.stderr.write("ours %s: %s\n" % (command, line))
    return seconds, mb


def ratio(a, b):
    return "%.2f" % (a / b) if b and a == a and b == b else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--reps", type=int, default=0, help="repetitions per query (default by N)")
    ap.add_argument("--work", default=None)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "default", "bin"))
    ap.add_argument("--reuse-peer", action="store_true", help="take the peer's figures from an earlier run")
    a = ap.parse_args()
    reps = a.reps or 30
    binary = os.path.abspath(os.path.join(a.bin, "mail_bench"))
    root = os.path.abspath(a.work or os.path.join(a.bin, "..", "bench-mail-%d" % a.count))
    peer_file = os.path.join(os.path.dirname(root), "bench-peer-%d-%d.json" % (a.count, a.seed))
    peer = None
    if a.reuse_peer and os.path.exists(peer_file):
        with open(peer_file) as f:
            peer = json.load(f)
        print("peer: figures of %s" % peer_file)
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)

    t0 = time.monotonic()
    input_bytes = gen_corpus.generate(root, a.count, a.seed)
    print("corpus: %d messages, %.1f MB, generated in %.0f s" % (a.count, input_bytes / 1e6, time.monotonic() - t0))
    kelm_config(root)
    peer_cfg = notmuch_config(root)
    env = dict(os.environ, NOTMUCH_CONFIG=peer_cfg)

    ours_create = ours_index(binary, root, "CREATE")
    ours_bytes = folder_bytes(root, {"KELM.IXA", "KELM.IXB", "KELM.IXC", "KELM.IXD"})
    if peer is None:
        peer = {"reps": reps}
        peer["new"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
        peer["bytes"] = folder_bytes(os.path.join(root, "maildir", ".notmuch"))

    gen_corpus.generate(root, a.count, a.seed, CHANGE_EVERY)
    ours_update = ours_index(binary, root, "UPDATE")
    mix = query_mix(a.seed)
    if "queries" not in peer:
        peer["update"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
        peer["queries"] = peer_queries(os.path.join(root, "maildir"), peer_cfg, mix, reps)
        with open(peer_file, "w") as f:
            json.dump(peer, f)
    ours_q = ours_queries(binary, root, mix, reps)
    peer_new, peer_bytes, peer_update, peer_q = peer["new"], peer["bytes"], peer["update"], peer["queries"]

    mb = input_bytes / 1e6
    print()
    print("%-34s %14s %14s %8s" % ("indexing (N=%d)" % a.count, "ours", "peer", "ratio"))
    rows = [
        ("create: messages/s", a.count / ours_create[0], a.count / peer_new[0]),
        ("create: MB/s", mb / ours_create[0], mb / peer_new[0]),
        ("create: seconds", ours_create[0], peer_new[0]),
        ("update 1%: seconds", ours_update[0], peer_update[0]),
        ("index bytes per input byte", ours_bytes / input_bytes, peer_bytes / input_bytes),
        ("peak memory, create (MB)", ours_create[1], peer_new[1]),
    ]
    for name, o, p in rows:
        print("%-34s %14.2f %14.2f %8s" % (name, o, p, ratio(o, p)))
    print()
    print("%-30s %8s %8s %9s %9s %9s %9s %7s" % ("query (ms, %d reps)" % reps, "docs", "peer", "p50", "peer p50",
                                              "p95", "peer p95", "ratio"))
    for (name, _, _), (docs, p50, p95, err), (pdocs, pp50, pp95) in zip(mix, ours_q, peer_q):
        print("%-30s %8d %8d %9.3f %9.3f %9.3f %9.3f %7s%s" % (name, docs, pdocs, p50, pp50, p95, pp95,
                                                           ratio(p50, pp50), "  (" + err + ")" if err else ""))


if __name__ == "__main__":
    main()
