#!/usr/bin/python3
"""Indexing and query benchmark of the engine against a peer mail indexer.

Generates N messages (gen_corpus.py), indexes them with ZUD_Function CREATE
through bench/mail_bench, changes 1% and runs UPDATE; does the same with the
peer (`notmuch new`), then asks both a fixed mix of questions in-process and
prints one table with the ratios (ours / peer: below 1 is better for time).
Last, our side checks that a word in every message, asked together with the
most frequent word, finds every message (the time and the peak memory of that
query process are printed; a failed check exits 1).

  mail_bench.py --count N [--seed S] [--reps R] [--work DIR] [--bin DIR] [--side both|ours|peer|none]

Each side's figures are kept beside the work folder (bench-ours-N-S.json,
bench-peer-N-S.json). --side ours times only ours and takes the peer's from
its last run on the same N and seed (the peer needs over an hour for 200,000
messages); --side none prints the table of both saved sides without running
anything.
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
EVERY_MESSAGE_WORD = "charset"  # the Content-Type header of every message names it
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
        # The peer's date: is the Date header alone; ours recognises dates anywhere in
        # the text, so ours asks for a date within four words after "Date" in the
        # header (paragraph 1 of a message file).
        ("date range", "FIELD 1 (Date /1,4/ (1 January 2018 TO 31 December 2018))",
         "date:2018-01-01..2018-12-31"),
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


def ours_run_queries(binary, root, queries, reps, name="queries.txt"):
    """Runs our questions in one process; returns ([(docs, refs, p50, p95, error)], seconds, peak MB)."""
    qfile = os.path.join(root, name)
    with open(qfile, "w") as f:
        for q in queries:
            f.write(q + "\n")
    seconds, mb, out = run_measured([binary, "query", root, str(reps), qfile])
    rows = {}
    for line in out.splitlines():
        p = line.split()
        if p and p[0] == "query":
            # query N docs D refs R p50 X p95 Y [error TEXT]
            err = " ".join(p[11:]) if len(p) > 10 else ""
            rows[int(p[1])] = (int(p[3]), int(p[5]), float(p[7]), float(p[9]), err)
        elif p and p[0] == "error":
            sys.stderr.write("ours: %s\n" % line)
    nan = float("nan")
    return [rows.get(i + 1, (0, 0, nan, nan, "no answer")) for i in range(len(queries))], seconds, mb


def ours_queries(binary, root, mix, reps):
    rows, _, _ = ours_run_queries(binary, root, [q for _, q, _ in mix], reps)
    return [(docs, p50, p95, err) for docs, _, p50, p95, err in rows]


def every_message_check(binary, root, count, seed, reps):
    """A word in every message, with the references of the most frequent word
    (tens of millions at some 300,000 messages), must find every document: the
    result list holds the references of both words."""
    top = query_mix(seed)[2][1]
    everywhere = EVERY_MESSAGE_WORD
    rows, seconds, mb = ours_run_queries(binary, root, [top, everywhere, "%s OR %s" % (top, everywhere)],
                                         reps, "check.txt")
    (_, top_refs, _, _, e1), (every_docs, every_refs, _, _, e2), (docs, refs, p50, p95, e3) = rows
    error = e1 or e2 or e3
    ok = not error and every_docs == count and docs == count and refs == top_refs + every_refs
    return {"count": count, "documents": docs, "references": refs, "top_references": top_refs,
            "every_references": every_refs, "p50": p50, "p95": p95, "seconds": seconds,
            "peak_mb": mb, "error": error, "ok": ok}


def print_check(c):
    print()
    print("check (N=%d): a word in every message with the most frequent word's references" % c["count"])
    print("  %d of %d documents, %d references (%d + %d), p50 %.1f ms, p95 %.1f ms, "
          "%.1f s and %.1f MB peak for the whole query process: %s%s"
          % (c["documents"], c["count"], c["references"], c["top_references"], c["every_references"],
             c["p50"], c["p95"], c["seconds"], c["peak_mb"], "ok" if c["ok"] else "FAILED",
             " (" + c["error"] + ")" if c["error"] else ""))


def ours_index(binary, root, command):
    seconds, mb, out = run_measured([binary, "index", root, command])
    for line in out.splitlines():
        if line.startswith("error"):
            sys.stderr.write("ours %s: %s\n" % (command, line))
    return seconds, mb


def ratio(a, b):
    return "%.2f" % (a / b) if b and a == a and b == b else "-"


def load_side(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--reps", type=int, default=0, help="repetitions per query (default 30)")
    ap.add_argument("--work", default=None)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "default", "bin"))
    ap.add_argument("--side", choices=("both", "ours", "peer", "none"), default="both",
                    help="which side to time now; the other side's figures come from its last run "
                         "(none: print the table of both saved sides)")
    a = ap.parse_args()
    reps = a.reps or 30
    binary = os.path.abspath(os.path.join(a.bin, "mail_bench"))
    root = os.path.abspath(a.work or os.path.join(a.bin, "..", "bench-mail-%d" % a.count))
    saved = {side: os.path.join(os.path.dirname(root), "bench-%s-%d-%d.json" % (side, a.count, a.seed))
             for side in ("ours", "peer")}
    run = {side: a.side in ("both", side) for side in ("ours", "peer")}
    mix = query_mix(a.seed)
    if a.side == "none":
        ours, peer = load_side(saved["ours"]), load_side(saved["peer"])
        if not ours or not peer:
            sys.exit("no saved figures of both sides for N=%d seed %d beside %s" % (a.count, a.seed, root))
        print_table(a.count, ours["input_bytes"], mix, ours, peer)
        if ours.get("check"):
            print_check(ours["check"])
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)

    t0 = time.monotonic()
    input_bytes = gen_corpus.generate(root, a.count, a.seed)
    print("corpus: %d messages, %.1f MB, generated in %.0f s" % (a.count, input_bytes / 1e6, time.monotonic() - t0))
    kelm_config(root)
    peer_cfg = notmuch_config(root)
    env = dict(os.environ, NOTMUCH_CONFIG=peer_cfg)
    peer_db = os.path.join(root, "maildir")
    figures = {side: {"reps": reps, "input_bytes": input_bytes} for side in run if run[side]}

    # Create, change 1%, update, then the questions: each step on both sides
    # before the next, so that both index the same files.
    if run["ours"]:
        figures["ours"]["create"] = ours_index(binary, root, "CREATE")
        figures["ours"]["bytes"] = folder_bytes(root, {"KELM.IXA", "KELM.IXB", "KELM.IXC", "KELM.IXD"})
    if run["peer"]:
        figures["peer"]["create"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
        figures["peer"]["bytes"] = folder_bytes(os.path.join(peer_db, ".notmuch"))
    gen_corpus.generate(root, a.count, a.seed, CHANGE_EVERY)
    if run["ours"]:
        figures["ours"]["update"] = ours_index(binary, root, "UPDATE")
    if run["peer"]:
        figures["peer"]["update"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
    if run["ours"]:
        figures["ours"]["queries"] = ours_queries(binary, root, mix, reps)
        figures["ours"]["check"] = every_message_check(binary, root, a.count, a.seed, min(reps, 5))
    if run["peer"]:
        figures["peer"]["queries"] = [q + ("",) for q in peer_queries(peer_db, peer_cfg, mix, reps)]
    for side, f in figures.items():
        with open(saved[side], "w") as out:
            json.dump(f, out)
    for side in ("ours", "peer"):
        if side not in figures:
            figures[side] = load_side(saved[side])
            print("%s: figures of an earlier run (%s)" % (side, saved[side] if figures[side] else "none"))
    print_table(a.count, input_bytes, mix, figures["ours"], figures["peer"])
    check = figures["ours"] and figures["ours"].get("check")
    if check:
        print_check(check)
        if not check["ok"]:
            sys.exit(1)


def print_table(count, input_bytes, mix, ours, peer):
    nan = float("nan")
    none = {"reps": 0, "create": (nan, nan), "bytes": nan, "update": (nan, nan),
            "queries": [(0, nan, nan, "")] * len(mix)}
    ours, peer = ours or none, peer or none
    mb = input_bytes / 1e6
    print()
    print("%-34s %14s %14s %8s" % ("indexing (N=%d)" % count, "ours", "peer", "ratio"))
    rows = [
        ("create: messages/s", count / ours["create"][0], count / peer["create"][0]),
        ("create: MB/s", mb / ours["create"][0], mb / peer["create"][0]),
        ("create: seconds", ours["create"][0], peer["create"][0]),
        ("update 1%: seconds", ours["update"][0], peer["update"][0]),
        ("index bytes per input byte", ours["bytes"] / input_bytes, peer["bytes"] / input_bytes),
        ("peak memory, create (MB)", ours["create"][1], peer["create"][1]),
    ]
    for name, o, p in rows:
        print("%-34s %14.2f %14.2f %8s" % (name, o, p, ratio(o, p)))
    print()
    print("%-30s %8s %8s %9s %9s %9s %9s %7s" % ("query (ms, %d reps)" % ours["reps"], "docs", "peer", "p50",
                                              "peer p50", "p95", "peer p95", "ratio"))
    for (name, _, _), (docs, p50, p95, err), (pdocs, pp50, pp95, _) in zip(mix, ours["queries"], peer["queries"]):
        print("%-30s %8d %8d %9.3f %9.3f %9.3f %9.3f %7s%s" % (name, docs, pdocs, p50, pp50, p95, pp95,
                                                           ratio(p50, pp50), "  (" + err + ")" if err else ""))


if __name__ == "__main__":
    main()
