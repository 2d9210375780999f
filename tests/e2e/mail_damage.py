#!/usr/bin/python3
"""Damages copies of each mail form and checks that no message is lost.

For each form, COUNT damaged copies are made (a cut, flipped bits, garbage
spliced in). A message counts as held by a damaged copy when a reference
reader still reads its tag word (in its subject or its plain-text body):
Python's email module for an mbox and .eml files; for an Outlook Express
folder file, the small layout reader below (the file header, the index tree,
each message's chain of body blocks) and then the email module; for a .pst,
readpst and then the email module on what it extracts. Every such word must
be found in the index of the copy made by CREATE, and in the index made by
UPDATE of the copy over an index of the sound mail. No run may end by a
signal or hang.

usage: mail_damage.py <kelm-zud> <kelm-query> [COUNT [SEED]] [--copies N] [--seed S]
                      [--forms mbox,eml,dbx,pst] [--fixtures kelm-mail-fixtures]
                      [--pst-writer pst_corpus]
  CI runs a few copies; by hand, hundreds (a failure line names the form, the
  damage and the seed, so that it can be made again). The .dbx form needs
  --fixtures (its writer), the .pst form --pst-writer and readpst.
"""
import argparse
import email
import email.policy
import mailbox
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ZUD = QUERY = None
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


TAG = re.compile(r"(subj|body)tag[a-z]+")


def tag_words(text):
    """The tag words standing between blanks: a damaged byte that joins a
    tag to its neighbour makes a word of another shape, not a loss."""
    return {w for w in text.lower().split() if TAG.fullmatch(w)}


def held_words(msg):
    """The tag words Python's email module reads in a message. Its HTML
    counts only when it has no plain text, as the readers index it: a
    damaged plain text beside a sound HTML version loses its words."""
    words, html, plain = set(), set(), False
    words |= tag_words(str(msg.get("Subject", "")))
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
        text = payload.decode("latin-1")
        if part.get_content_type() == "text/html" and part.get_content_disposition() != "attachment":
            html |= tag_words(text)
            continue
        if part.get_content_type() == "text/plain" and part.get_content_disposition() != "attachment":
            plain |= bool(text.strip())
        words |= tag_words(text)
    return words if plain else words | html


def parsed(raw):
    r"""A message's bytes as the email module is to read them. Lines end in
    LF or CRLF: a lone CR (a CRLF whose LF was damaged) neither ends a line
    nor stands between words, where the module takes it for a line's end
    (of "Subject: note tag\rJDate: ..." it would make the subject "note tag"
    and a field "JDate"). A NUL in its place is neither."""
    return email.message_from_bytes(re.sub(rb"\r(?!\n)", b"\0", raw))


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
        # A tag that damage made into a word of its own is no message's.
        held = form.lay_out(mail, data) & {f(i) for i in range(form.count) for f in (subject_tag, body_tag)}
        if attempt == "UPDATE":
            # Damage in place keeps a file's size: a later time makes sure
            # that UPDATE reads it again however fast the runs follow.
            later = time.time() + 10
            for top, _, names in os.walk(mail):
                for n in names:
                    os.utime(os.path.join(top, n), (later, later))
        what = f"{form.name} {label} ({rnd_label}) {attempt}"
        p = run([ZUD, ix, attempt], what)
        if p is None:
            continue
        # 3: the run ended without reading every source (a damaged one); what it
        # read is checked below as for a whole run.
        if p.returncode not in (0, 3) and held:
            failures.append(f"{what}: exit {p.returncode} while the mail holds {len(held)} words: "
                            + p.stdout.decode("latin-1")[-300:])
            continue
        lost = sorted(held - indexed_words(ix, what))
        if lost:
            failures.append(f"{what}: lost {lost}")


class MboxForm:
    name = "mbox"
    count = MESSAGES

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
            words |= held_words(parsed(box.get_bytes(key)))
        return words


class EmlForm:
    name = "eml"
    count = MESSAGES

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
            words |= held_words(parsed(b))
        return words


def dbx_messages(data):
    """The raw messages an Outlook Express message file still holds, read
    from its layout: the header names the root of the index tree; a node (and
    an object, and a body block) starts with its own position, which is what
    tells it from garbage; field 4 of a message object is the first block of
    its body chain."""
    size = len(data)

    def u32(pos):
        return struct.unpack_from("<I", data, pos)[0] if 0 <= pos <= size - 4 else None

    if size < 660 or u32(0) != 0xFE12ADCF or u32(4) != 0x6F74FDC5:
        return []
    if 0x24BC + 4 >= size or data[0x24BC + 4] >= 4:
        return []
    objects, nodes, todo = [], set(), [u32(0xE4)]
    while todo:
        node = todo.pop()
        if not node or node in nodes or node + 0x27C > size or u32(node) != node:
            continue
        nodes.add(node)
        entries = data[node + 0x11]
        if entries > 51:
            continue
        todo.append(u32(node + 0x08))
        for e in range(entries):
            at = node + 0x18 + 12 * e
            objects.append(u32(at))
            todo.append(u32(at + 4))
    messages = []
    for obj in dict.fromkeys(objects):
        if not obj or obj + 12 > size or u32(obj) != obj or data[obj + 10] >= 28:
            continue
        count = data[obj + 10]
        start = obj + 12 + 4 * count
        if start > size:
            continue
        body = None
        for f in range(count):
            number, value = data[obj + 12 + 4 * f], int.from_bytes(data[obj + 13 + 4 * f:obj + 16 + 4 * f], "little")
            if number & 0x7F == 4:
                # Flagged: the value stands in the entry itself.
                body = value if number & 0x80 else u32(start + value)
        raw, seen = bytearray(), set()
        while body and body not in seen and u32(body) == body and body + 16 <= size:
            seen.add(body)
            length = u32(body + 8)
            raw += data[body + 16:body + 16 + length]
            if body + 16 + length > size:
                break
            body = u32(body + 12)
        if raw:
            messages.append(bytes(raw))
    return messages


class DbxForm:
    """An Outlook Express store: folders.dbx and the damaged Inbox.dbx."""
    name = "dbx"
    count = 60  # more than one node of the index tree

    def __init__(self, fixtures, root):
        src = os.path.join(root, "dbx-source")
        os.makedirs(src)
        paths = []
        for i in range(self.count):
            paths.append(os.path.join(src, f"m{i}.eml"))
            with open(paths[-1], "w", newline="\r\n") as f:
                f.write(message(i))
        p = subprocess.run([fixtures, "oe-folder", src], input="".join(x + "\n" for x in paths).encode(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            sys.exit("mail_damage: the folder file was not written: " + p.stdout.decode("latin-1"))
        with open(os.path.join(src, "Inbox.dbx"), "rb") as f:
            self.sound = f.read()
        with open(os.path.join(src, "folders.dbx"), "rb") as f:
            self.folders = f.read()
        shutil.rmtree(src)

    def config(self, mail):
        return ""

    def lay_out(self, mail, data):
        with open(os.path.join(mail, "folders.dbx"), "wb") as f:
            f.write(self.folders)
        with open(os.path.join(mail, "Inbox.dbx"), "wb") as f:
            f.write(self.sound if data is None else data)
        ini = os.path.join(os.path.dirname(mail), "ix", "KELM.MAL")
        with open(ini, "w", newline="") as f:
            f.write(f"[KELM OUTLOOK EXPRESS 5]\r\nDir={win(mail)}\r\nFolders=*\r\nAttachments=1\r\n")
        words = set()
        for raw in dbx_messages(self.sound if data is None else data):
            words |= held_words(parsed(raw))
        return words


def pst_record(i):
    """Message i as the tests' .pst writer takes it: plain, with an HTML
    version, or with an attachment."""
    fields = [("number", str(i + 1)), ("subject", f"note {subject_tag(i)}"), ("from_name", "Sender"),
              ("from_email", f"s{i}@example.org"), ("to", "crew@example.org"), ("time", str(1136456430 + i)),
              ("body", f"common words {body_tag(i)} of the message\r\n")]
    if i % 3 == 1:
        fields.append(("html", f"<p>common words {body_tag(i)} of the message</p>"))
    if i % 4 == 2:
        fields += [("attachment", "blob.bin"), ("data", "AAAAZZZZZZZZAAAAZZZZZZZZ")]
    out = ["message\n"] + [f"{k} {len(v.encode())}\n{v}\n" for k, v in fields] + ["end\n"]
    return "".join(out).encode()


class PstForm:
    """A .pst named by a profile of the settings store."""
    name = "pst"
    count = 40

    def __init__(self, writer, root):
        self.path = os.path.join(root, "mail", "mail.pst")
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        p = subprocess.run([writer, self.path, "Damage"], input=b"".join(pst_record(i) for i in range(self.count)),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            sys.exit("mail_damage: the .pst was not written: " + p.stdout.decode("latin-1"))
        with open(self.path, "rb") as f:
            self.sound = f.read()
        self.out = os.path.join(root, "readpst")
        if len(self.reference()) != 2 * self.count:
            sys.exit("mail_damage: readpst does not read every message of the sound .pst")

    def config(self, mail):
        return ""

    def reference(self):
        """The tag words of the messages readpst extracts from the .pst."""
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        try:
            subprocess.run(["readpst", "-q", "-e", "-o", self.out, self.path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=LIMIT)
        except subprocess.TimeoutExpired:
            pass  # what it wrote before it hung still counts
        words = set()
        for top, _, names in os.walk(self.out):
            for n in names:
                with open(os.path.join(top, n), "rb") as f:
                    words |= held_words(email.message_from_bytes(f.read()))
        shutil.rmtree(self.out, ignore_errors=True)
        return words

    def lay_out(self, mail, data):
        with open(self.path, "wb") as f:
            f.write(self.sound if data is None else data)
        ini = os.path.join(os.path.dirname(mail), "ix", "KELM.MAL")
        with open(ini, "w", newline="") as f:
            f.write("[KELM MAPI]\r\nProfile=Damage\r\nFolders=*\r\nAttachments=1\r\n")
        return self.reference()


def main():
    global ZUD, QUERY
    ap = argparse.ArgumentParser(description="Damaged copies of each mail form lose no message.")
    ap.add_argument("zud")
    ap.add_argument("query")
    ap.add_argument("count", nargs="?", type=int)
    ap.add_argument("seed", nargs="?", type=int)
    ap.add_argument("--copies", type=int, help="damaged copies of each form (default 4)")
    ap.add_argument("--seed", dest="seed_opt", type=int)
    ap.add_argument("--forms", default="mbox,eml", help="of mbox, eml, dbx, pst")
    ap.add_argument("--fixtures", help="kelm-mail-fixtures, the folder file's writer (form dbx)")
    ap.add_argument("--pst-writer", help="pst_corpus, the .pst writer (form pst)")
    a = ap.parse_args()
    ZUD, QUERY = a.zud, a.query
    count = a.copies if a.copies is not None else a.count if a.count is not None else 4
    seed = a.seed_opt if a.seed_opt is not None else a.seed if a.seed is not None else random.randrange(1 << 30)
    names = a.forms.split(",")
    if "dbx" in names and not a.fixtures or "pst" in names and not a.pst_writer:
        ap.error("form dbx needs --fixtures, form pst --pst-writer")
    root = tempfile.mkdtemp(prefix="kelm-mail-damage.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        for sub in ("settings", "run"):
            os.makedirs(os.path.join(root, sub))
        os.environ.update(KELM_SETTINGS_DIR=os.path.join(root, "settings"),
                          KELM_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, TZ="UTC", LC_ALL="C")
        rnd = random.Random(seed)
        makers = {"mbox": MboxForm, "eml": EmlForm, "dbx": lambda: DbxForm(a.fixtures, root),
                  "pst": lambda: PstForm(a.pst_writer, root)}
        forms = [makers[n]() for n in names]
        # The sound mail first: every word is found.
        for form in forms:
            check(form, root, "sound", form.files[0] if isinstance(form, EmlForm) else form.sound, "no damage")
        for n in range(count):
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
        print("FAIL:", f, f"(seed {seed})")
    if failures:
        sys.exit(1)
    print(f"ok: {count} damaged copies of each of {a.forms} (seed {seed})")


if __name__ == "__main__":
    main()
