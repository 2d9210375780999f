#!/usr/bin/python3
"""Do two builds write the same index? Not a timing: a check by hand for changes
that must leave the index files as they are.

  same_index.py run BIN OUT [--count N] [--work DIR] [--forms F,...] [--driver MAIL_BENCH]
                                                        index with the build in BIN
  same_index.py compare OUT_A OUT_B [--names]           exit 0 when all files agree

`run` generates one corpus (by default the text, Maildir and mbox forms; dbx and
pst on request; seed 1) once, with its changed state (1% deleted, 1% added),
under the work folder, and keeps it there; each run copies it with its file
times into one fixed folder (the index holds paths and times), runs CREATE, then
puts the changed corpus in place and runs UPDATE, and keeps KELM.IX*, KELM.LOG
and the text messages the engine sent (`messages`) of both steps in OUT. BIN's
libraries are the ones loaded (LD_LIBRARY_PATH), so a copy of an earlier build's
bin folder may be run; `--driver` runs another build's mail_bench over them (an
earlier one writes no messages).
`compare` masks the time stamps: bytes 34..41 of the KELM.IXB header (created,
last update) and bytes 464..467 and 472..475 of each KELM.IXC record (date
indexed, date existence confirmed); with `--names` also the names of mailbox
messages ("INet: " up to the "[key]" that ends them, and the messages' lines that
quote them), for builds that name them differently.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_corpus  # noqa: E402
import mail_bench  # noqa: E402

FORMS = ["text", "maildir", "mbox"]
ALL_FORMS = FORMS + ["mboxadd", "dbx", "dbxcompact", "pst"]
DOC_RECORD = 612


def corpus(work, count, fixtures, forms):
    """The corpus before and after the change, made once per count and forms."""
    tag = "" if forms == FORMS else "-" + "-".join(forms)
    c0, c1 = (os.path.join(work, "corpus-%d%s-%s" % (count, tag, s)) for s in ("before", "after"))
    if not os.path.exists(c1):
        for p in (c0, c1 + ".tmp"):
            shutil.rmtree(p, ignore_errors=True)
        os.makedirs(c0)
        gen_corpus.generate(c0, count, 1, forms, fixtures=fixtures)
        subprocess.check_call(["cp", "-a", c0, c1 + ".tmp"])
        gen_corpus.change(c1 + ".tmp", count, 1, mail_bench.CHANGE_EVERY, forms, fixtures)
        os.rename(c1 + ".tmp", c1)
    return c0, c1


def replace_corpus(root, source):
    # An Outlook Express folder file is changed in place (its program writes into it): the
    # changed bytes go into the file the index listed, which keeps its device and inode.
    folder_file = os.path.join(root, "oe", "Inbox.dbx")
    kept_name = ".Inbox.dbx.kept"
    kept = os.path.join(root, kept_name)
    if os.path.exists(folder_file):
        os.rename(folder_file, kept)
    for name in os.listdir(root):
        if not name.startswith("ours-") and name != kept_name:
            p = os.path.join(root, name)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    for name in os.listdir(source):
        subprocess.check_call(["cp", "-a", os.path.join(source, name), root])
    if os.path.exists(kept):
        shutil.copyfile(folder_file, kept)
        shutil.copystat(folder_file, kept)
        os.replace(kept, folder_file)
    # The profile names the .pst where the corpus was made; the copy's is here.
    reg = os.path.join(root, "settings", "user.reg")
    if os.path.exists(reg):
        with open(reg, encoding="latin-1") as f:
            text = f.read()
        text = re.sub(r'("Store1"=sz:")[^"]*(/pst/mail\.pst%00")', lambda m: m.group(1) + root + m.group(2), text)
        with open(reg, "w", encoding="latin-1") as f:
            f.write(text)


def run(a):
    bin_dir, out = os.path.abspath(a.bin), os.path.abspath(a.out)
    os.environ["LD_LIBRARY_PATH"] = bin_dir
    work = os.path.abspath(a.work)
    forms = a.forms.split(",")
    for f in forms:
        if f not in ALL_FORMS:
            sys.exit("same_index: no form %s (%s)" % (f, ", ".join(ALL_FORMS)))
    c0, c1 = corpus(work, a.count, os.path.join(bin_dir, "kelm-mail-fixtures"), forms)
    root = os.path.join(work, "index")  # one path for every build
    for p in (out, root):
        shutil.rmtree(p, ignore_errors=True)
    subprocess.check_call(["cp", "-a", c0, root])
    indexes = {f: mail_bench.kelm_config(root, f) for f in forms}
    binary = os.path.abspath(a.driver) if a.driver else os.path.join(bin_dir, "mail_bench")
    for step, command in (("create", "CREATE"), ("update", "UPDATE")):
        if step == "update":
            replace_corpus(root, c1)
        for form, index in indexes.items():
            keep = os.path.join(out, step, form)
            os.makedirs(keep)
            os.environ["KELM_BENCH_MESSAGES"] = os.path.join(keep, "messages")
            seconds, _ = mail_bench.ours_index(binary, index, command)
            print("%-7s %-8s %.1f s" % (step, form, seconds), flush=True)
            for name in os.listdir(index):
                if name.startswith("KELM.IX") or name == "KELM.LOG":
                    shutil.copy(os.path.join(index, name), keep)
    shutil.rmtree(root)


MAILBOX_NAME = re.compile(rb"INet: [^\x00\n]{0,250}?\[[^\]\x00\n]*\]")
MESSAGE_NAME = re.compile(rb"INet: [^\n]*")


def masked(path, names=False):
    b = bytearray(open(path, "rb").read())
    name = os.path.basename(path)
    if name == "KELM.IXB":
        b[34:42] = bytes(8)
    elif name == "KELM.IXC":
        for r in range(0, len(b) - DOC_RECORD + 1, DOC_RECORD):
            b[r + 464:r + 468] = bytes(4)
            b[r + 472:r + 476] = bytes(4)
    if names:
        # A message line quotes a name to the line's end, cut where the line is.
        pattern = MESSAGE_NAME if name == "messages" else MAILBOX_NAME
        b = bytearray(pattern.sub(lambda m: b"N" * len(m.group(0)), bytes(b)))
    return bytes(b)


def compare(a):
    differ = 0
    for step in ("create", "update"):
        forms = sorted(set(os.listdir(os.path.join(a.a, step))) | set(os.listdir(os.path.join(a.b, step))))
        for form in forms:
            da, db = (os.path.join(x, step, form) for x in (a.a, a.b))
            if not (os.path.isdir(da) and os.path.isdir(db)):
                differ += 1
                print("%-7s %-8s %-9s %s" % (step, form, "-", "MISSING"))
                continue
            names = sorted(set(os.listdir(da)) | set(os.listdir(db)))
            for name in names:
                pa, pb = os.path.join(da, name), os.path.join(db, name)
                same = os.path.exists(pa) and os.path.exists(pb) and masked(pa, a.names) == masked(pb, a.names)
                differ += not same
                print("%-7s %-8s %-9s %s" % (step, form, name, "same" if same else "DIFFERENT"))
    return 1 if differ else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("bin")
    r.add_argument("out")
    r.add_argument("--count", type=int, default=20000)
    r.add_argument("--forms", default=",".join(FORMS), help="of " + ",".join(ALL_FORMS))
    r.add_argument("--driver", help="the mail_bench to run (default BIN's)")
    r.add_argument("--work", default=os.path.join(os.path.dirname(__file__), "..", "build", "same-index"))
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--names", action="store_true", help="mask the names of mailbox messages")
    a = ap.parse_args()
    sys.exit(run(a) if a.what == "run" else compare(a))


if __name__ == "__main__":
    main()
