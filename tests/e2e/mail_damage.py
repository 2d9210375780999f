#!/usr/bin/python3
"""Damages copies of each mail form and checks that no message is lost.

For an mbox and a folder of .eml files, COUNT damaged copies are made (a cut,
flipped bits, garbage spliced in). A message counts as held by a damaged copy
when Python's email module still reads its tag word (in its subject or its
plain-text body); every such word must be found in the index of the copy made
by CREATE, and in the index made by UPDATE of the copy over an index of the
sound mail. No run may end by a signal or hang.

usage: mail_damage.py <kelm-zud> <kelm-query> COUNT [SEED]
  CI runs a few copies; by hand, hundreds (a failure line names the form, the
  damage and the seed, so that it can be made again).
"""
import email
import email.policy
import mailbox
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ZUD, QUERY = sys.argv[1], sys.argv[2]
COUNT = int(sys.argv[3])
SEED = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
LIMIT = 60  # seconds one run may take
MESSAGES = 16
failures = []


def letters(n):
    """A word of letters only for a number: the tokenizer keeps it whole."""
    s = ""
    while True:
        s += chr(ord("a") + n % 26)
        n //= 26
        if not n:
            return s


def subject_tag(i):
    return "subjtag" + letters(i)


def body_tag(i):
    return "bodytag" + letters(i)


def message(i):
    """Message i in one of four MIME forms."""
    head = (f"From: Sender <s{i}@example.org>\nTo: crew@example.org\n"
            f"Subject: note {subject_tag(i)}\nDate: Thu, 05 Jan 2006 10:20:{i % 60:02d} +0000\n"
            f"Message-ID: <{i}@example.org>\nMIME-Version: 1.0\n")
    text = f"common words {body_tag(i)} of the message\n"
    kind = i % 4
    if kind == 0:
        return head + "Content-Type: text/plain; charset=us-ascii\n\n" + text
    if kind == 1:
        return (head + "Content-Type: multipart/alternative; boundary=alt\n\n--alt\n"
                "Content-Type: text/plain\n\n" + text + "--alt\nContent-Type: text/html\n\n"
                "<p>html words</p>\n--alt--\n")
    if kind == 2:
        return (head + "Content-Type: multipart/mixed; boundary=mix\n\n--mix\n"
                "Content-Type: text/plain\n\n" + text + "--mix\nContent-Type: application/octet-stream\n"
                "Content-Disposition: attachment; filename=blob.bin\nContent-Transfer-Encoding: base64\n\n"
                "AAAAZZZZZZZZAAAAZZZZZZZZ\n--mix--\n")
    return (head + "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
            + text.replace("message", "messag=\ne"))


TAGS = {subject_tag(i) for i in range(MESSAGES)} | {body_tag(i) for i in range(MESSAGES)}
WORD = re.compile(r"[a-z]+")


def held_words(msg):
    """The tag words Python's email module reads in a message."""
    words = set()
    words.update(w for w in WORD.findall(str(msg.get("Subject", "")).lower()) if w in TAGS)
    parts = msg.walk() if msg.is_multipart() else [msg]
    for part in parts:
        if part.is_multipart() or part.get_content_maintype() != "text":
            if not (part is msg and not msg.is_multipart()):
                continue
        try:
            payload = part.get_payload(decode=True)
        except Exception:
            payload = None
        if payload is None:
            payload = str(part.get_payload()).encode("latin-1", "replace")
        words.update(w for w in WORD.findall(payload.decode("latin-1").lower()) if w in TAGS)
    return words


def damage(data, rnd):
    """A damaged copy of data and what was done."""
    kind = rnd.choice(["cut", "flip", "splice"])
    b = bytearray(data)
    if kind == "cut":
        at = rnd.randrange(1, len(b))
        return bytes(b[:at]), f"cut at {at}"
    if kind == "flip":
        spots = sorted(rnd.randrange(len(b)) for _ in range(rnd.randint(1, 8)))
        for at in spots:
            b[at] ^= 1 << rnd.randrange(8)
        return bytes(b), f"bits flipped at {spots}"
    at = rnd.randrange(len(b))
    junk = bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 400)))
    return bytes(b[:at]) + junk + bytes(b[at:]), f"{len(junk)} garbage bytes spliced in at {at}"


def win(path):
    return "C:" + path.replace("/", "\\")


def run(args, what):
    """A tool run; None (and a failure) when it hung or died by a signal."""
    try:
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        failures.append(f"{what}: hung")
        return None
    if p.returncode < 0 or p.returncode == 16:
        failures.append(f"{what}: ended by {p.returncode}")
        return None
    return p


def indexed_words(index, what):
    """The tag words of an index, by the frequency listing of each prefix."""
    words = set()
    for prefix in ("SUBJTAG*", "BODYTAG*"):
        p = run([ZUD, index, "FREQ", prefix], what + " FREQ")
        if p is None:
            continue
        words.update(m.lower() for m in re.findall(rb"^\t([A-Z]+)\toccurs", p.stdout, re.M))
    return {w.decode() for w in words}


def index_folder(root, name, mail_cfg):
    ix = os.path.join(root, name)
    os.makedirs(ix)
    with open(os.path.join(ix, "KELM.CFG"), "w", newline="") as f:
        f.write("Version 6\r\nNAME damage\r\nFORMATS ASCII EML\r\n" + mail_cfg)
    with open(os.path.join(ix, "KELM.CWD"), "w", newline="") as f:
        f.write("THE\r\n")
    return ix


def check(form, root, label, data, rnd_label):
    """CREATE on the damaged mail, and UPDATE over the sound index."""
    mail = os.path.join(root, "mail")
    for attempt in ("CREATE", "UPDATE"):
        shutil.rmtree(mail, ignore_errors=True)
        os.makedirs(mail)
        for name in [n for n in os.listdir(root) if n.startswith("ix")]:
            shutil.rmtree(os.path.join(root, name))
        ix = index_folder(root, "ix", form.config(mail))
        if attempt == "UPDATE":
            form.lay_out(mail, None)
            p = run([ZUD, ix, "CREATE"], f"{form.name} sound CREATE")
            if p is None or p.returncode != 0:
                failures.append(f"{form.name}: CREATE of the sound mail failed: {p.stdout[-300:] if p else ''}")
                return
            shutil.rmtree(mail)
            os.makedirs(mail)
        held = form.lay_out(mail, data)
        what = f"{form.name} {label} ({rnd_label}) {attempt}"
        p = run([ZUD, ix, attempt], what)
        if p is None:
            continue
        if p.returncode != 0 and held:
            failures.append(f"{what}: exit {p.returncode} while the mail holds {len(held)} words: "
                            + p.stdout.decode("latin-1")[-300:])
            continue
        lost = sorted(held - indexed_words(ix, what))
        if lost:
            failures.append(f"{what}: lost {lost}")


class MboxForm:
    name = "mbox"

    def __init__(self):
        self.sound = "".join("From s%d@example.org Thu Jan  5 10:20:30 2006\n" % i + message(i) + "\n"
                             for i in range(MESSAGES)).encode()

    def config(self, mail):
        self.mail = mail
        return ""

    def lay_out(self, mail, data):
        path = os.path.join(mail, "Inbox")
        with open(path, "wb") as f:
            f.write(self.sound if data is None else data)
        ini = os.path.join(os.path.dirname(mail), "ix", "KELM.MAL")
        with open(ini, "w", newline="") as f:
            f.write(f"[KELM INTERNET]\r\nDir={win(mail)}\r\nFolders=*\r\nAttachments=1\r\n")
        words = set()
        box = mailbox.mbox(path, create=False)
        for key in box.keys():
            # A damaged "From " line is not text the module decodes: the
            # message's own bytes still are a message.
            words |= held_words(email.message_from_bytes(box.get_bytes(key)))
        return words


class EmlForm:
    name = "eml"

    def __init__(self):
        self.files = [message(i).encode() for i in range(MESSAGES)]
        self.which = 0

    def config(self, mail):
        return f"EML {win(mail)}\\*.EML\r\n"

    def lay_out(self, mail, data):
        words = set()
        for i, sound in enumerate(self.files):
            b = sound if data is None or i != self.which else data
            with open(os.path.join(mail, f"m{i}.eml"), "wb") as f:
                f.write(b)
            words |= held_words(email.message_from_bytes(b))
        return words


def main():
    root = tempfile.mkdtemp(prefix="kelm-mail-damage.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        for sub in ("settings", "run"):
            os.makedirs(os.path.join(root, sub))
        os.environ.update(KELM_SETTINGS_DIR=os.path.join(root, "settings"),
                          KELM_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, TZ="UTC", LC_ALL="C")
        rnd = random.Random(SEED)
        forms = [MboxForm(), EmlForm()]
        # The sound mail first: every word is found.
        for form in forms:
            check(form, root, "sound", form.sound if isinstance(form, MboxForm) else form.files[0], "no damage")
        for n in range(COUNT):
            for form in forms:
                if isinstance(form, EmlForm):
                    form.which = rnd.randrange(MESSAGES)
                    data, how = damage(form.files[form.which], rnd)
                    how = f"m{form.which}.eml {how}"
                else:
                    data, how = damage(form.sound, rnd)
                check(form, root, f"copy {n}", data, how)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f, f"(seed {SEED})")
    if failures:
        sys.exit(1)
    print(f"ok: {COUNT} damaged copies of each form (seed {SEED})")


if __name__ == "__main__":
    main()
