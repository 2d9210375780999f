#!/usr/bin/python3
"""An mbox message is known by its bytes: UPDATE reads only what changed.

A mailbox written by Python's mailbox module (two messages in it identical,
one with an attachment) is indexed by CREATE through the mail store; then,
each followed by UPDATE:
  - a message changed in place, at the same length under the same "From "
    line: it is read again, found by its new word and no longer by its old;
  - the mailbox compacted by the mailbox module after two deletions from its
    middle: nothing is read again (every later message only moved);
  - a message appended: it alone is read.
After the last UPDATE, every question gives the documents (title, key,
references) a fresh CREATE of the same mailbox gives, and both identical
messages are documents of their own.

usage: mbox_update_by_bytes.py <kelm-zud> <kelm-query>
"""
import email.message
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile

ZUD, QUERY = sys.argv[1], sys.argv[2]
MESSAGES = 12
DUPLICATE = (4, 9)  # message 9 is a copy of message 4, "From " line and all
failures = []


def letters(n):
    return "".join(chr(ord("a") + int(d)) for d in "%03d" % n)


def tag(i):
    return "tag" + letters(i)


def body(i):
    return "body" + letters(i)


def message(i):
    n = DUPLICATE[0] if i == DUPLICATE[1] else i
    m = email.message.EmailMessage()
    m["From"] = "Sender <s%d@example.org>" % n
    m["To"] = "crew@example.org"
    m["Subject"] = "note %s" % tag(n)
    m["Date"] = "Thu, 05 Jan 2006 10:20:%02d +0000" % n
    m.set_content("common words %s of the message\n" % body(n))
    if n == 2:
        m.add_attachment("attached %s words\n" % tag(100 + n), filename="notes.txt")
    mm = mailbox.mboxMessage(m)
    mm.set_from("s%d@example.org Thu Jan  5 10:20:30 2006" % n)
    return mm


def win(path):
    return "C:" + path.replace("/", "\\")


def zud(ix, command):
    """The run's output; the number of documents it read (0: none)."""
    p = subprocess.run([ZUD, ix, command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = p.stdout.decode("latin-1")
    if p.returncode != 0:
        failures.append("%s %s: exit %d: %s" % (os.path.basename(ix), command, p.returncode, out[-400:]))
    read = [int(n) for n in re.findall(r"^\[F\] indexed=(\d+)", out, re.M)]
    return read[-1] if read else 0


def documents(ix, question):
    """(title, key, references) of each document found, sorted."""
    p = subprocess.run([QUERY, "--show", "1000", ix, question], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=60)
    found = []
    for line in p.stdout.decode("latin-1").splitlines():
        m = re.match(r"^\s+\d+\s+(\d+) refs\s+(.*?)\s+\[(.*)\]\s*$", line)
        if m:
            found.append((m.group(2), m.group(3), int(m.group(1))))
    return sorted(found)


def index_folder(root, name, mail):
    ix = os.path.join(root, name)
    os.makedirs(ix)
    with open(os.path.join(ix, "KELM.CFG"), "w", newline="") as f:
        f.write("Version 6\r\nNAME bytes\r\nFORMATS ASCII EML\r\n")
    with open(os.path.join(ix, "KELM.CWD"), "w", newline="") as f:
        f.write("THE\r\n")
    with open(os.path.join(ix, "KELM.MAL"), "w", newline="") as f:
        f.write("[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=1\r\n" % win(mail))
    return ix


def expect(what, got, want):
    if got != want:
        failures.append("%s: %r, not %r" % (what, got, want))


def main():
    root = tempfile.mkdtemp(prefix="kelm-mbox-bytes.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        for sub in ("settings", "run"):
            os.makedirs(os.path.join(root, sub))
        os.environ.update(KELM_SETTINGS_DIR=os.path.join(root, "settings"),
                          KELM_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, TZ="UTC", LC_ALL="C")
        mail = os.path.join(root, "mail")
        os.makedirs(mail)
        path = os.path.join(mail, "Inbox")
        box = mailbox.mbox(path)
        keys = [box.add(message(i)) for i in range(MESSAGES)]
        box.flush()
        ix = index_folder(root, "ix", mail)
        expect("CREATE: documents read", zud(ix, "CREATE"), MESSAGES + 1)
        expect("identical messages", len(documents(ix, tag(DUPLICATE[0]))), 2)

        # In place, in the body: same length, same "From " line, subject and Date.
        with open(path, "rb") as f:
            data = f.read()
        old, new = body(3).encode(), b"bodyzzz"
        assert data.count(old) == 1 and len(old) == len(new)
        with open(path, "wb") as f:
            f.write(data.replace(old, new))
        expect("changed in place: documents read", zud(ix, "UPDATE"), 1)
        expect("the old word", documents(ix, body(3)), [])
        expect("the new word", len(documents(ix, "bodyzzz")), 1)

        # Compacted after deletions from the middle.
        box = mailbox.mbox(path)
        keys = sorted(box.keys())
        for k in (keys[1], keys[6]):
            box.remove(k)
        box.flush()
        box.close()
        expect("compacted: documents read", zud(ix, "UPDATE"), 0)
        expect("a deleted message", documents(ix, tag(6)), [])

        # New mail appended.
        box = mailbox.mbox(path)
        box.add(message(MESSAGES))
        box.flush()
        box.close()
        expect("appended: documents read", zud(ix, "UPDATE"), 1)

        fresh = index_folder(root, "fresh", mail)
        zud(fresh, "CREATE")
        questions = ["common", "bodyzzz", "notes", tag(102)] + [f(i) for i in range(MESSAGES + 1) for f in (tag, body)]
        for q in questions:
            got, want = documents(ix, q), documents(fresh, q)
            expect("%s after the updates against a fresh CREATE" % q, got, want)
        both = documents(ix, tag(DUPLICATE[0]))
        expect("identical messages after the updates", len(both), 2)
        if len(both) == 2:
            expect("their keys", both[1][1], both[0][1] + ":2")
        expect("every message", len(documents(ix, "common")), MESSAGES - 1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("ok: changed in place, compacted and appended mailboxes updated by their bytes")


if __name__ == "__main__":
    main()
