#!/usr/bin/python3
"""Indexing and query benchmark of the engine against two peer mail indexers.

Generates N MIME messages (gen_corpus.py) in the asked forms (text files,
Maildir, .eml files, an mbox, an Outlook Express folder file, a .pst), indexes each form with ZUD_Function CREATE
through bench/mail_bench, deletes 1% and adds 1% new messages and runs UPDATE;
does the same with the peers on the Maildir (`notmuch new`; `mu index`), then
asks all a fixed mix of questions and prints one table per form with the ratios
(ours / peer: below 1 is better for time).
Last, our side checks that a word in every message, asked together with the
most frequent word, finds every message (the time and the peak memory of that
query process are printed; a failed check exits 1).

  mail_bench.py --count N [--seed S] [--corpus mime|small] [--forms text,maildir,eml,mbox,mboxadd,dbx,dbxcompact,pst]
                [--reps R] [--work DIR] [--bin DIR] [--side both|ours|peer|none] [--peers notmuch,mu]
                [--jobs J]

--corpus small writes plain us-ascii messages of 1 to 25 KB instead of the MIME
ones (its work folder bench-mail-small-N, its figures bench-ours-small-N-S.json).
Each side's figures are kept beside the work folder (bench-ours-N-S.json,
bench-peer-N-S.json). --side ours times only ours and takes the peer's from
its last run on the same N and seed (the peer needs over an hour for 200,000
messages); --side none prints the tables of the saved sides without running
anything.
"""
import argparse
import concurrent.futures
import fcntl
import functools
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
MU_BATCH = 20000    # mu holds a transaction's changes in memory: its default batch (250,000)
                    # took over 10 GB before 200,000 messages were in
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


def win_path(native):
    return "C:" + native.replace("/", "\\")


def kelm_config(root, form):
    """Our index of one form, in its own folder under root; returns the folder."""
    index = os.path.join(root, "ours-" + form)
    os.makedirs(index, exist_ok=True)
    corpus = win_path(root)
    rules = {"text": ("ASCII", "ASCII %s\\DOCS\\**\\*.TXT" % corpus),
             "maildir": ("ASCII HTML EML", "EML %s\\MAILDIR\\CUR\\*.*" % corpus),
             "eml": ("ASCII HTML EML", "EML %s\\EML\\**\\*.EML" % corpus),
             "mbox": ("ASCII HTML", ""), "mboxadd": ("ASCII HTML", ""), "dbx": ("ASCII HTML", ""),
             "dbxcompact": ("ASCII HTML", ""),
             "pst": ("ASCII HTML", "")}
    formats, rule = rules[form]
    with open(os.path.join(index, "KELM.CFG"), "w", newline="\r\n") as f:
        f.write("Version 6\nNAME Mail benchmark\nFORMATS %s\nDateRecognition Set\n"
                "NumberRecognition Set\n\nUNDER HERE\n%s\n" % (formats, rule))
    if form in ("mbox", "mboxadd"):
        # The mail store reads the mailbox folder; attachments are indexed too.
        with open(os.path.join(index, "KELM.MAL"), "w", newline="\r\n") as f:
            f.write("[KELM INTERNET]\nDir=%s\\%s\nFolders=*\nAttachments=1\n" % (corpus, form.upper()))
    if form == "pst":
        with open(os.path.join(index, "KELM.MAL"), "w", newline="\r\n") as f:
            f.write("[KELM MAPI]\nProfile=Bench\nFolders=*\nAttachments=1\n")
    if form in ("dbx", "dbxcompact"):
        with open(os.path.join(index, "KELM.MAL"), "w", newline="\r\n") as f:
            f.write("[KELM OUTLOOK EXPRESS 5]\nDir=%s\\%s\nFolders=*\nAttachments=1\n"
                    % (corpus, "OE" if form == "dbx" else "OECOMPACT"))
    return index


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
    # (name, ours, notmuch, mu); None where a peer has no such question.
    return [
        ("rare word", rare, rare, rare),
        ("common word", common, common, common),
        ("word in nearly every message", top, top, top),
        ("two-word AND", "%s AND %s" % (a, b), "%s and %s" % (a, b), "%s and %s" % (a, b)),
        ("OR", "%s OR %s" % (c, d), "%s or %s" % (c, d), "%s or %s" % (c, d)),
        ("NOT", "%s NOT %s" % (a, b), "%s and not %s" % (a, b), "%s and not %s" % (a, b)),
        ("phrase", "%s %s" % (top, common), '"%s %s"' % (top, common), 'body:"%s %s"' % (top, common)),
        ("word proximity", "%s W/5 %s" % (common, common2), "%s NEAR/5 %s" % (common, common2), None),
        ("prefix wildcard", prefix + "*", prefix + "*", prefix + "*"),
        # The peers' date: is the Date header alone; ours recognises dates anywhere in
        # the text, so ours asks for a date within four words after "Date" in the
        # header: paragraph 1 of a message file read as text; the mail readers give
        # each header its own paragraph, so there without the field.
        ("date range", "FIELD 1 (Date /1,4/ (1 January 2018 TO 31 December 2018))",
         "date:2018-01-01..2018-12-31", "date:20180101..20181231"),
        ("sort by date, large result", "SORT -7|" + top, "SORT|" + top, "SORT|" + top),
    ]


def mu_queries(muhome, mix, reps):
    """mu has no library to call from here: each question is one `mu find`
    process listing the message paths (process start included)."""
    results = []
    for q in (m[3] for m in mix):
        if q is None:
            results.append((0, float("nan"), float("nan")))
            continue
        argv = ["mu", "find", "--muhome", muhome, "--nocolor", "--fields", "l"]
        if q.startswith("SORT|"):
            q = q[5:]
            argv += ["--sortfield", "date", "--reverse"]
        times, count = [], 0
        for _ in range(reps):
            if len(times) >= 3 and sum(times) > BUDGET_MS:
                break
            t0 = time.perf_counter()
            p = subprocess.run(argv + [q], capture_output=True)
            times.append((time.perf_counter() - t0) * 1000)
            count = p.stdout.count(b"\n") if p.returncode == 0 else 0
            if p.returncode not in (0, 4):  # 4: no match
                sys.stderr.write("mu find %s: %s\n" % (q, p.stderr.decode(errors="replace")))
        times.sort()
        results.append((count, times[len(times) // 2], times[min(len(times) - 1, int(0.95 * (len(times) - 1) + 0.5))]))
    return results


def mu_index(root, first):
    muhome = os.path.join(root, "mu")
    if first:
        subprocess.run(["mu", "init", "--muhome", muhome, "--maildir", os.path.join(root, "maildir"),
                        "--batch-size", str(MU_BATCH)], check=True, capture_output=True)
    return run_measured(["mu", "index", "--muhome", muhome, "--quiet"])[:2]


def peer_queries(db_path, config, mix, reps):
    import notmuch2
    results = []
    db = notmuch2.Database(db_path, mode=notmuch2.Database.MODE.READ_ONLY, config=config)
    try:
        for q in (m[2] for m in mix):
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
    seconds, mb, out = run_measured([binary, "query", root, str(reps), qfile], env=settings_env(root))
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


def ours_question(q, form):
    if form != "text" and q.startswith("FIELD 1 (") and q.endswith(")"):
        return q[len("FIELD 1 ("):-1]
    return q


def ours_queries(binary, root, mix, reps, form="text"):
    rows, _, _ = ours_run_queries(binary, root, [ours_question(m[1], form) for m in mix], reps)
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


def settings_env(index):
    # The personal-folders form's profile lives in the corpus's own settings store.
    return dict(os.environ, KELM_SETTINGS_DIR=os.path.join(os.path.dirname(index), "settings"))


def ours_index(binary, root, command):
    seconds, mb, out = run_measured([binary, "index", root, command], env=settings_env(root))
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


def save_side(path, figures):
    """Writes a side's new figures over its saved ones: forms and peers not run
    now keep theirs, so runs of one form or one peer each, side by side in their
    own work folders, make one file between them. Returns what was saved."""
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        old = load_side(path) or {}
        merged = dict(old, **figures)
        if "forms" in figures:
            merged["forms"] = dict(old.get("forms", {}), **figures["forms"])
        with open(path + ".tmp", "w") as out:
            json.dump(merged, out)
        os.replace(path + ".tmp", path)
    return merged


def keep(saved, ours, peer):
    """Saves what each side timed so far (a long run cut short keeps its steps);
    returns the saved figures of the sides that ran."""
    return (save_side(saved["ours"], ours) if ours else None,
            save_side(saved["peer"], peer) if peer else None)


PEERS = ("notmuch", "mu")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--corpus", choices=gen_corpus.CORPORA, default="mime",
                    help="mime: the five MIME kinds; small: plain us-ascii messages of 1 to 25 KB")
    ap.add_argument("--forms", default="text", help="comma-separated forms of the corpus ours indexes: "
                    + ",".join(gen_corpus.FORMS))
    ap.add_argument("--reps", type=int, default=0, help="repetitions per query (default 30)")
    ap.add_argument("--work", default=None)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "default", "bin"))
    ap.add_argument("--side", choices=("both", "ours", "peer", "none"), default="both",
                    help="which side to time now; the other side's figures come from its last run "
                         "(none: print the tables of both saved sides)")
    ap.add_argument("--peers", default=",".join(PEERS),
                    help="the peers timed on the peer side; two runs with one peer each in their own "
                         "work folders run side by side, and each keeps the other's saved figures")
    ap.add_argument("--jobs", type=int, default=1,
                    help="forms and peers of one step (create, update, questions) run side by side")
    a = ap.parse_args()
    forms = [f for f in a.forms.split(",") if f]
    bad = [f for f in forms if f not in gen_corpus.FORMS]
    if bad or not forms:
        sys.exit("mail_bench: unknown form %s (known: %s)" % (", ".join(bad), ", ".join(gen_corpus.FORMS)))
    peers = [p for p in a.peers.split(",") if p]
    if not peers or any(p not in PEERS for p in peers):
        sys.exit("mail_bench: unknown peer in %s (known: %s)" % (a.peers, ", ".join(PEERS)))
    reps = a.reps or 30
    binary = os.path.abspath(os.path.join(a.bin, "mail_bench"))
    # The libraries beside the binary, so that a copy of an earlier build's bin
    # folder runs its own engine (its run path names the build folder).
    os.environ["LD_LIBRARY_PATH"] = os.pathsep.join(
        [os.path.dirname(binary)] + [p for p in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep) if p])
    # The small corpus's folder and figures are its own: the default's stay.
    tag = "" if a.corpus == "mime" else a.corpus + "-"
    root = os.path.abspath(a.work or os.path.join(a.bin, "..", "bench-mail-%s%d" % (tag, a.count)))
    saved = {side: os.path.join(os.path.dirname(root), "bench-%s-%s%d-%d.json" % (side, tag, a.count, a.seed))
             for side in ("ours", "peer")}
    run = {side: a.side in ("both", side) for side in ("ours", "peer")}
    mix = query_mix(a.seed)
    if a.side == "none":
        ours, peer = load_side(saved["ours"]), load_side(saved["peer"])
        if not ours and not peer:
            sys.exit("no saved figures for N=%d seed %d beside %s" % (a.count, a.seed, root))
        print_tables(a.count, mix, ours, peer)
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)

    t0 = time.monotonic()
    fixtures = os.path.abspath(os.path.join(a.bin, "kelm-mail-fixtures"))
    input_bytes = gen_corpus.generate(root, a.count, a.seed, forms, fixtures=fixtures, corpus=a.corpus)
    print("corpus%s: %d messages, %.1f MB, generated in %.0f s" % (
        "" if a.corpus == "mime" else " " + a.corpus, a.count, input_bytes / 1e6, time.monotonic() - t0))
    indexes = {form: kelm_config(root, form) for form in forms}
    peer_cfg = notmuch_config(root)
    env = dict(os.environ, NOTMUCH_CONFIG=peer_cfg)
    peer_db = os.path.join(root, "maildir")
    ours = {"reps": reps, "input_bytes": input_bytes, "forms": {f: {} for f in forms}} if run["ours"] else None
    peer = {"reps": reps, "input_bytes": input_bytes, **{p: {} for p in peers}} if run["peer"] else None

    # Create, change 1%, update, then the questions: each step on every side
    # before the next, so that all index the same messages. With --jobs the
    # forms and peers of one step run side by side.
    index_files = {"KELM.IXA", "KELM.IXB", "KELM.IXC", "KELM.IXD"}

    def create(form, index):
        ours["forms"][form]["create"] = ours_index(binary, index, "CREATE")
        ours["forms"][form]["bytes"] = folder_bytes(index, index_files)

    def notmuch_create():
        peer["notmuch"]["create"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
        peer["notmuch"]["bytes"] = folder_bytes(os.path.join(peer_db, ".notmuch"))

    def mu_create():
        peer["mu"]["create"] = mu_index(root, True)
        peer["mu"]["bytes"] = folder_bytes(os.path.join(root, "mu"))

    # What the update adds to the index: freed space is reused only for blocks
    # of its own size class, so KELM.IXB grows by much of what it rewrites.
    def update(form, index):
        before = folder_bytes(index, index_files), folder_bytes(index, {"KELM.IXB"})
        ours["forms"][form]["update"] = ours_index(binary, index, "UPDATE")
        ours["forms"][form]["growth"] = folder_bytes(index, index_files) - before[0]
        ours["forms"][form]["ixb_growth"] = folder_bytes(index, {"KELM.IXB"}) - before[1]

    def notmuch_update():
        before = folder_bytes(os.path.join(peer_db, ".notmuch"))
        peer["notmuch"]["update"] = run_measured(["notmuch", "new", "--quiet"], env=env)[:2]
        peer["notmuch"]["growth"] = folder_bytes(os.path.join(peer_db, ".notmuch")) - before

    def mu_update():
        before = folder_bytes(os.path.join(root, "mu"))
        peer["mu"]["update"] = mu_index(root, False)
        peer["mu"]["growth"] = folder_bytes(os.path.join(root, "mu")) - before

    def queries(form, index):
        ours["forms"][form]["queries"] = ours_queries(binary, index, mix, reps, form)

    def notmuch_queries():
        peer["notmuch"]["queries"] = [q + ("",) for q in peer_queries(peer_db, peer_cfg, mix, reps)]

    def mu_find():
        peer["mu"]["queries"] = [q + ("",) for q in mu_queries(os.path.join(root, "mu"), mix, reps)]

    def step(ours_step, peer_steps):
        tasks = [functools.partial(ours_step, f, i) for f, i in indexes.items()] if ours else []
        tasks += [t for p, t in zip(PEERS, peer_steps) if peer and p in peer]
        with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
            for done in [pool.submit(t) for t in tasks]:
                done.result()
        keep(saved, ours, peer)

    step(create, (notmuch_create, mu_create))
    gone, added = gen_corpus.change(root, a.count, a.seed, CHANGE_EVERY, forms, fixtures, a.corpus)
    print("update: %d messages deleted, %d added" % (gone, added))
    step(update, (notmuch_update, mu_update))
    if ours and "text" in indexes:
        # Every message file read as text holds the word (in a Content-Type header).
        ours["check"] = every_message_check(binary, indexes["text"], a.count - gone + added, a.seed,
                                            min(reps, 5))
    step(queries, (notmuch_queries, mu_find))
    check = ours and ours.get("check")
    ours, peer = keep(saved, ours, peer)
    if not ours:
        ours = load_side(saved["ours"])
        print("ours: figures of an earlier run (%s)" % (saved["ours"] if ours else "none"))
    if not peer:
        peer = load_side(saved["peer"])
        print("peer: figures of an earlier run (%s)" % (saved["peer"] if peer else "none"))
    print_tables(a.count, mix, ours, peer, forms)
    if check and not check["ok"]:
        sys.exit(1)


def print_tables(count, mix, ours, peer, forms=None):
    nan = float("nan")
    none = {"create": (nan, nan), "bytes": nan, "update": (nan, nan), "growth": nan, "ixb_growth": nan,
            "queries": [(0, nan, nan, "")] * len(mix)}
    peer = peer or {}
    # A side or step not (yet) timed prints as nan.
    nm, mu = dict(none, **peer.get("notmuch", {})), dict(none, **peer.get("mu", {}))
    ours = ours or {"forms": {}, "input_bytes": nan, "reps": 0}
    input_bytes = ours.get("input_bytes") or peer.get("input_bytes", nan)
    mb = input_bytes / 1e6
    forms = forms or list(ours["forms"])
    for form in forms:
        o = dict(none, **ours["forms"].get(form, {}))
        print()
        print("%-30s %10s %10s %10s %9s %9s" % ("indexing (%s, N=%d)" % (form, count), "ours", "notmuch", "mu",
                                             "/notmuch", "/mu"))
        rows = [
            ("create: messages/s", lambda x: count / x["create"][0]),
            ("create: MB/s", lambda x: mb / x["create"][0]),
            ("create: seconds", lambda x: x["create"][0]),
            ("update 1%+1%: seconds", lambda x: x["update"][0]),
            ("update: index growth (MB)", lambda x: x["growth"] / 1e6),
            ("update: KELM.IXB growth (MB)", lambda x: x["ixb_growth"] / 1e6),
            ("index bytes per input byte", lambda x: x["bytes"] / input_bytes),
            ("peak memory, create (MB)", lambda x: x["create"][1]),
        ]
        for name, f in rows:
            v = [f(x) for x in (o, nm, mu)]
            if "KELM" in name:  # a file of ours alone
                print("%-30s %10.2f %10s %10s %9s %9s" % (name, v[0], "-", "-", "-", "-"))
                continue
            print("%-30s %10.2f %10.2f %10.2f %9s %9s" % (name, v[0], v[1], v[2], ratio(v[0], v[1]), ratio(v[0], v[2])))
        print()
        print("%-28s %7s %7s %7s %9s %9s %9s %9s %8s %8s" % (
            "query (ms, %d reps)" % ours.get("reps", 0), "docs", "notmuch", "mu", "p50", "nm p50", "mu p50",
            "p95", "/notmuch", "/mu"))
        for (name, *_), (docs, p50, p95, err), (ndocs, np50, _, _), (mdocs, mp50, _, _) in zip(
                mix, o["queries"], nm["queries"], mu["queries"]):
            print("%-28s %7d %7s %7s %9.3f %9.3f %9.3f %9.3f %8s %8s%s" % (
                name, docs, ndocs if np50 == np50 else "-", mdocs if mp50 == mp50 else "-", p50, np50, mp50, p95, ratio(p50, np50),
                ratio(p50, mp50), "  (" + err + ")" if err else ""))
    if ours.get("check") and "text" in forms:
        print_check(ours["check"])


if __name__ == "__main__":
    main()
