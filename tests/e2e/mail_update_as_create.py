#!/usr/bin/python3
"""An UPDATE after the mail changed gives what a fresh CREATE gives.

The benchmark's corpus (bench/gen_corpus.py) in every form ours indexes (a
Maildir, .eml files, an mbox, an Outlook Express folder file, a .pst): each
form is indexed by CREATE, then every EVERY-th message is deleted and new ones
come as the mail programs make the change (the .pst keeps its items'
identifiers, the folder file keeps its messages in place and appends, the
mailbox is compacted without the deleted messages and the new ones appended, a
second mailbox gets the new ones appended alone, a second folder file is
compacted), and UPDATE runs, finding again the messages that only moved
rather than making the index again. A CREATE of the changed store in a folder of its own must
then hold the same documents, and every question of the benchmark's mix (and
one that finds every document) must give the same documents with the same
word, reference and hit counts.

usage: mail_update_as_create.py BIN_FOLDER [COUNT]
  BIN_FOLDER holds mail_bench, kelm-mail-fixtures and pst_corpus.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import gen_corpus  # noqa: E402
import mail_bench  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 240
FORMS = ("maildir", "eml", "mbox", "mboxadd", "dbx", "dbxcompact", "pst")
EVERY = 20  # 5% deleted, 5% added
BINARY = os.path.join(BIN, "mail_bench")
os.environ["LD_LIBRARY_PATH"] = os.pathsep.join(
    [BIN] + [p for p in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep) if p])


def run(index, command):
    """Runs the command; returns the messages the engine sent."""
    env = mail_bench.settings_env(index)
    env["KELM_BENCH_MESSAGES"] = os.path.join(os.path.dirname(index), os.path.basename(index) + ".messages")
    seconds, mb, out = mail_bench.run_measured([BINARY, "index", index, command], env=env)
    errors = [line for line in out.splitlines() if line.startswith("error")]
    if errors:
        sys.exit("%s %s: %s" % (os.path.basename(index), command, "; ".join(errors)))
    with open(env["KELM_BENCH_MESSAGES"], errors="replace") as f:
        messages = f.read()
    os.unlink(env["KELM_BENCH_MESSAGES"])
    return messages


def answers(index, form, questions):
    """Each question's documents: (location, title, words, references, hits), sorted."""
    qfile = os.path.join(index, "questions.txt")
    with open(qfile, "w") as f:
        f.write("".join(mail_bench.ours_question(q, form) + "\n" for q in questions))
    _, _, out = mail_bench.run_measured([BINARY, "list", index, qfile], env=mail_bench.settings_env(index))
    os.unlink(qfile)
    found = {}
    for line in out.splitlines():
        head, _, rest = line.partition("|")
        p = head.split(" ", 6)
        if len(p) < 7 or not p[0].isdigit():
            continue
        # number document words references hits relevance location|title
        found.setdefault(int(p[0]), []).append((p[6].rstrip(), rest.rstrip(), p[2], p[3], p[4]))
    return [sorted(found.get(i + 1, [])) for i in range(len(questions))]


def main():
    work = tempfile.mkdtemp(prefix="kelm-mail-update-")
    try:
        fixtures = os.path.join(BIN, "kelm-mail-fixtures")
        gen_corpus.generate(work, COUNT, 3, FORMS, fixtures=fixtures)
        indexes = {f: mail_bench.kelm_config(work, f) for f in FORMS}
        for index in indexes.values():
            run(index, "CREATE")
        gone, added = gen_corpus.change(work, COUNT, 3, EVERY, FORMS, fixtures)
        assert gone and added
        mix = mail_bench.query_mix(3)
        top = mix[2][1]
        questions = [m[1] for m in mix if not m[1].startswith("SORT")] + ["%s OR charset OR attachment" % top]
        failures = []
        for form, index in indexes.items():
            # Every form's change leaves most messages as they were, moved or
            # not (a compaction moves them all): found again, not made again.
            if "the index is made again" in run(index, "UPDATE"):
                failures.append("%s: the UPDATE made the index again" % form)
            fresh = os.path.join(work, "fresh-" + form)
            os.makedirs(fresh)
            for name in ("KELM.CFG", "KELM.MAL"):
                if os.path.exists(os.path.join(index, name)):
                    shutil.copy(os.path.join(index, name), fresh)
            run(fresh, "CREATE")
            got, want = answers(index, form, questions), answers(fresh, form, questions)
            if not want[-1]:
                failures.append("%s: the fresh index holds no documents" % form)
            for q, g, w in zip(questions, got, want):
                if g != w:
                    extra = sorted(set(g) - set(w))[:3]
                    missing = sorted(set(w) - set(g))[:3]
                    failures.append("%s, %r: updated %d documents, fresh %d; only updated %s; only fresh %s" %
                                    (form, q, len(g), len(w), extra, missing))
        for f in failures:
            print("FAILED " + f)
        if failures:
            sys.exit(1)
        print("%d forms: UPDATE after %d deleted and %d added gives what CREATE gives" % (len(FORMS), gone, added))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
