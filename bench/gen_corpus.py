#!/usr/bin/python3
"""Deterministic mail corpus for the benchmarks.

Writes N MIME messages (plain, quoted-printable in non-ASCII charsets,
multipart/alternative, base64 text and binary attachments) as a Maildir
(maildir/cur/, which the peers read) and, hard-linked to the same bytes, as
text files (docs/, form "text") and .eml files (eml/, form "eml"); form "mbox"
also writes them into one mailbox file, mbox/Inbox (form "mboxadd" the same
into mboxadd/Inbox, which the change only appends to), form "dbx" into an Outlook
Express folder file, oe/Inbox.dbx (through the mail store's test-side builder,
kelm-mail-fixtures; form "dbxcompact" the same into oecompact/Inbox.dbx, which the
change compacts), form "pst" into a personal folders file, pst/mail.pst
(through the tests' .pst writer, pst_corpus, which also names it in profile
"Bench" of the settings store settings/). The same seed and N give byte-identical trees.
Corpus "small" (--corpus small) writes plain messages instead: every one a single
us-ascii text of 1 KB to 25 KB (some 4.6 KB on average, 91 MB at 20,000).

  gen_corpus.py --count N --seed S [--corpus mime|small] [--forms text,maildir,eml,mbox,mboxadd,dbx,dbxcompact,pst]
                [--bin DIR] OUT
"""
import argparse
import bisect
import itertools
import os
import random
import shutil
import subprocess
import sys

VOCABULARY = 50_000
ZIPF_S = 1.07
SYLLABLES = [c + v for c in "bcdfghjklmnprstvwz" for v in "aeiou"] + [
    "an", "el", "in", "or", "us", "ar", "en", "is", "on", "ur", "st", "tr", "ch", "th"]
FIRST = ["Anna", "Boris", "Carla", "David", "Elena", "Frank", "Greta", "Hugo", "Irene", "Jonas",
         "Karin", "Lukas", "Maria", "Nils", "Olga", "Peter", "Rosa", "Simon", "Tanja", "Uwe",
         "Vera", "Walter", "Xenia", "Yusuf", "Zoe"]
LAST = ["Adler", "Becker", "Castro", "Dubois", "Eriksen", "Fischer", "Garcia", "Hansen", "Ivanov",
        "Jensen", "Kowalski", "Larsen", "Moreau", "Novak", "Olsen", "Petrov", "Quinn", "Rossi",
        "Schmidt", "Tanaka", "Urban", "Vargas", "Weber", "Young", "Zimmer"]
DOMAINS = ["example.com", "example.org", "mail.example.net", "corp.example", "lists.example.org"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
FIRST_YEAR, YEARS = 2016, 8


def make_vocabulary(rng):
    """50,000 distinct words by rank: pseudo-words with names, numbers and dates
    spread through the ranks so that they too follow the Zipf curve."""
    words, seen = [], set()
    while len(words) < VOCABULARY:
        r = rng.random()
        if r < 0.04:
            w = rng.choice(FIRST + LAST)
        elif r < 0.07:
            w = str(rng.randint(0, 99999))
        elif r < 0.08:
            w = "%02d/%02d/%d" % (rng.randint(1, 28), rng.randint(1, 12), FIRST_YEAR + rng.randrange(YEARS))
        else:
            w = "".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 2, 2, 3, 3, 4))))
        if w not in seen:
            seen.add(w)
            words.append(w)
    return words


def zipf_cumulative():
    return list(itertools.accumulate(1.0 / (k ** ZIPF_S) for k in range(1, VOCABULARY + 1)))


def person(rng):
    f, l = rng.choice(FIRST), rng.choice(LAST)
    return "%s %s <%s.%s@%s>" % (f, l, f.lower(), l.lower(), rng.choice(DOMAINS))


def message_size(rng, most=100):
    # 1 KB to `most` KB, most messages small: 1 KB x most^(u^2).
    return int(1024 * most ** (rng.random() ** 2))


def body(rng, vocab, cum, size):
    n = max(20, size // 7)
    words = rng.choices(vocab, cum_weights=cum, k=n)
    lines = []
    for i in range(0, n, 11):
        lines.append(" ".join(words[i:i + 11]))
        if rng.random() < 0.12:
            lines.append("")
    return "\n".join(lines) + "\n"


LATIN = ["Müller", "Größe", "naïve", "café", "Ærø", "Señora", "Øresund", "Zürich", "façade", "Ångström"]
CHARSETS = ["utf-8", "iso-8859-1", "windows-1252"]


def qp(text, charset):
    """Quoted-printable of text (a str of lines), soft breaks at 76 columns."""
    out = []
    for line in text.split("\n"):
        enc = "".join(c if (33 <= ord(c) <= 126 and c != "=") or c == " " else "".join(
            "=%02X" % b for b in c.encode(charset)) for c in line)
        if enc.endswith(" "):
            enc = enc[:-1] + "=20"
        while len(enc) > 75:
            cut = 75
            while enc[cut - 1] == "=" or enc[cut - 2] == "=":  # keep an escape whole
                cut -= 1
            out.append(enc[:cut] + "=")
            enc = enc[cut:]
        out.append(enc)
    return "\n".join(out)



def b64(data):
    import base64
    enc = base64.b64encode(data).decode("ascii")
    return "\n".join(enc[i:i + 76] for i in range(0, len(enc), 76))


def with_latin(rng, text):
    """Puts a few non-ASCII words into the text (never in place of a vocabulary word)."""
    lines = text.split("\n")
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(lines))
        lines[i] = (lines[i] + " " + rng.choice(LATIN)).strip()
    return "\n".join(lines)


def html_of(text):
    paras = [p for p in text.split("\n\n") if p.strip()]
    return "<html><body>\n" + "\n".join("<p>" + p.replace("\n", " ") + "</p>" for p in paras) + "\n</body></html>\n"


def day_and_subject(rng, vocab, cum):
    return (rng.randrange(YEARS * 365),
            " ".join(rng.choices(vocab[:5000], cum_weights=cum[:5000], k=rng.randint(2, 7))))


def head_lines(rng, n, day, subject):
    """From to MIME-Version, drawn in one order for every corpus."""
    year = FIRST_YEAR + day // 365
    month = (day % 365) // 31
    mday = min(28, (day % 365) % 31 + 1)
    return [
        "From: " + person(rng),
        "To: " + ", ".join(person(rng) for _ in range(rng.randint(1, 3))),
        "Subject: " + subject,
        "Date: %s, %02d %s %d %02d:%02d:%02d +0000" % (
            DAYS[day % 7], mday, MONTHS[month], year, rng.randrange(24), rng.randrange(60), rng.randrange(60)),
        "Message-ID: <%d.%08x@%s>" % (n, rng.getrandbits(32), rng.choice(DOMAINS)),
        "MIME-Version: 1.0",
    ]


def message(rng, vocab, cum, n):
    """One message: headers and a MIME body of one of five kinds (plain us-ascii,
    quoted-printable in a non-ASCII charset, multipart/alternative, and
    multipart/mixed with a base64 text attachment and a base64 binary one)."""
    day, subject = day_and_subject(rng, vocab, cum)
    kind = rng.randrange(5)
    charset = CHARSETS[rng.randrange(len(CHARSETS))]
    if kind and rng.random() < 0.3:
        # An encoded word: a non-ASCII name in the subject.
        word = rng.choice(LATIN)
        subject += " =?%s?B?%s?=" % (charset, b64(word.encode(charset)).replace("\n", ""))
    head = head_lines(rng, n, day, subject)
    text = body(rng, vocab, cum, message_size(rng))
    boundary = "=_part_%d_%08x" % (n, rng.getrandbits(32))
    if kind == 0:
        head.append("Content-Type: text/plain; charset=us-ascii")
        parts = text
    elif kind == 1:
        head += ["Content-Type: text/plain; charset=" + charset, "Content-Transfer-Encoding: quoted-printable"]
        parts = qp(with_latin(rng, text), charset)
    elif kind == 2:
        text = with_latin(rng, text)
        head.append('Content-Type: multipart/alternative; boundary="%s"' % boundary)
        parts = ("This is a multi-part message in MIME format.\n\n--%s\n"
                 "Content-Type: text/plain; charset=%s\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
                 "--%s\nContent-Type: text/html; charset=%s\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
                 "--%s--\n") % (boundary, charset, qp(text, charset), boundary, charset, qp(html_of(text), charset), boundary)
    else:
        # The body with a text attachment (base64) and, in kind 4, a binary one.
        words = rng.choices(vocab, cum_weights=cum, k=rng.randint(30, 300))
        note = "\n".join(" ".join(words[i:i + 11]) for i in range(0, len(words), 11)) + "\n"
        head.append('Content-Type: multipart/mixed; boundary="%s"' % boundary)
        parts = ("--%s\nContent-Type: text/plain; charset=us-ascii\n\n%s\n"
                 "--%s\nContent-Type: text/plain; charset=%s; name=\"notes%d.txt\"\n"
                 "Content-Disposition: attachment; filename=\"notes%d.txt\"\n"
                 "Content-Transfer-Encoding: base64\n\n%s\n") % (
                     boundary, text, boundary, charset, n, n, b64(with_latin(rng, note).encode(charset)))
        if kind == 4:
            blob = bytes(rng.getrandbits(8) for _ in range(rng.randint(512, 6144)))
            parts += ("--%s\nContent-Type: application/octet-stream; name=\"data%d.bin\"\n"
                      "Content-Disposition: attachment; filename=\"data%d.bin\"\n"
                      "Content-Transfer-Encoding: base64\n\n%s\n") % (boundary, n, n, b64(blob))
        parts += "--%s--\n" % boundary
    return ("\n".join(head) + "\n\n" + parts).encode("ascii")


def plain_message(rng, vocab, cum, n):
    """One message of the small corpus: headers and one plain us-ascii text
    (the messages of the benchmark's first figures, smaller)."""
    head = head_lines(rng, n, *day_and_subject(rng, vocab, cum)) + ["Content-Type: text/plain; charset=us-ascii"]
    return ("\n".join(head) + "\n\n" + body(rng, vocab, cum, message_size(rng, SMALL_MOST_KB))).encode("ascii")


SMALL_MOST_KB = 25
CORPORA = ("mime", "small")
FORMS = ("text", "maildir", "eml", "mbox", "mboxadd", "dbx", "dbxcompact", "pst")


def paths(out, n):
    """The message's file in the Maildir, and its hard links: the text file
    (docs/) and the .eml file (eml/)."""
    sub = "%03d" % (n // 1000 % 1000)
    return (os.path.join(out, "maildir", "cur", "m%07d:2," % n),
            os.path.join(out, "docs", sub, "m%07d.txt" % n),
            os.path.join(out, "eml", sub, "m%07d.eml" % n))


def check_disk(out, count, mbox):
    """Exits when the disk under out lacks room for count messages (14 KB each
    on average, written once and hard-linked, twice with the mailbox)."""
    need = count * 14 * 1024 * (2 if mbox else 1) + (64 << 20)
    parent = os.path.dirname(os.path.abspath(out)) or "."
    free = shutil.disk_usage(parent).free
    if free < need:
        sys.exit("gen_corpus: %d MB free under %s, about %d MB needed" % (free >> 20, parent, need >> 20))


def mbox_entry(n, data):
    """A message as an mbox file holds it: its "From " line, body lines that
    begin with "From " quoted, and a blank line after it."""
    lines = data.split(b"\n")
    body = [b">" + l if l.startswith(b"From ") else l for l in lines]
    return b"From corpus%d@example.com Mon Jan  1 00:00:00 2024\n" % n + b"\n".join(body).rstrip(b"\n") + b"\n\n"


def message_bytes(seed, vocab, cum, n, corpus="mime"):
    make = plain_message if corpus == "small" else message
    return make(random.Random((seed << 32) ^ n), vocab, cum, n)


def write_message(out, n, data, forms):
    mail, doc, eml = paths(out, n)
    os.makedirs(os.path.dirname(mail), exist_ok=True)
    tmp = os.path.join(out, "maildir", "tmp", "m%07d" % n)
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, mail)
    for form, link in (("text", doc), ("eml", eml)):
        if form in forms:
            os.makedirs(os.path.dirname(link), exist_ok=True)
            if os.path.exists(link):
                os.unlink(link)
            os.link(mail, link)


def write_dbx(out, numbers, fixtures, folder="oe"):
    """The Outlook Express form: oe/Inbox.dbx (and oe/folders.dbx) of the
    given messages, written by the mail store's test-side folder builder
    (kelm-mail-fixtures); rewritten whole, as a compacted folder is: each
    message packed after the one before it, in their order."""
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    listing = "".join(paths(out, n)[0] + "\n" for n in numbers)
    subprocess.run([fixtures, "oe-folder", os.path.join(out, folder)], input=listing.encode(),
                   check=True, stdout=subprocess.DEVNULL)


def message_id(path):
    """The Message-ID header's value of a message file, as the folder file keeps it."""
    with open(path, "rb") as f:
        for line in f:
            line = line.rstrip(b"\r\n")
            if not line:
                break
            if line.lower().startswith(b"message-id:"):
                return line[11:].strip(b" \t").decode("latin-1")
    return ""


def change_dbx(out, gone_ids, added, fixtures):
    """The Outlook Express form changed as the program changes a folder between
    compactions: the deleted messages leave its index (their bytes stay), the
    new ones are appended, every other message keeps its place and its key."""
    listing = "".join("-%s\n" % i for i in gone_ids) + "".join("+%s\n" % paths(out, n)[0] for n in added)
    subprocess.run([fixtures, "oe-change", os.path.join(out, "oe")], input=listing.encode("latin-1"),
                   check=True, stdout=subprocess.DEVNULL)


def pst_fields(data, n):
    """A message as the personal-folders writer takes it: decoded texts and
    attachments, as a mail client stores what it received; its number keeps
    its identifier from one rewrite to the next, as the mail client does."""
    import email
    import email.policy
    import email.utils
    m = email.message_from_bytes(data, policy=email.policy.default)
    name, address = email.utils.parseaddr(str(m["From"]))
    fields = [("number", str(n)), ("subject", str(m["Subject"])), ("from_name", name), ("from_email", address),
              ("to", "; ".join(a.display_name or a.addr_spec for a in m["To"].addresses)),
              ("time", str(int(m["Date"].datetime.timestamp())))]
    for part in m.walk():
        if part.is_multipart():
            continue
        if part.get_filename():
            fields += [("attachment", part.get_filename()), ("data", part.get_payload(decode=True))]
        elif part.get_content_type() == "text/html":
            fields.append(("html", part.get_content()))
        else:
            fields.append(("body", part.get_content()))
    out = [b"message\n"]
    for key, value in fields:
        value = value if isinstance(value, bytes) else value.encode("utf-8")
        out.append(b"%s %d\n%s\n" % (key.encode(), len(value), value))
    return b"".join(out) + b"end\n"


def write_pst(out, numbers, tool):
    """The personal-folders form: pst/mail.pst of the given messages, written by
    the tests' .pst writer (pst_corpus), and profile "Bench" naming it in the
    settings store under settings/ (the bench's own, never the user's)."""
    os.makedirs(os.path.join(out, "pst"), exist_ok=True)
    os.makedirs(os.path.join(out, "settings"), exist_ok=True)
    env = dict(os.environ, KELM_SETTINGS_DIR=os.path.join(out, "settings"))
    p = subprocess.Popen([tool, os.path.join(out, "pst", "mail.pst"), "Bench"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, env=env)
    for n in numbers:
        with open(paths(out, n)[0], "rb") as f:
            p.stdin.write(pst_fields(f.read(), n))
    p.stdin.close()
    if p.wait() != 0:
        sys.exit("gen_corpus: %s failed" % tool)


def tools_needed(forms, fixtures):
    """Exits before writing anything when a form's writer is not built."""
    for form, tool in (("dbx", "kelm-mail-fixtures"), ("dbxcompact", "kelm-mail-fixtures"), ("pst", "pst_corpus")):
        if form in forms:
            path = os.path.join(os.path.dirname(fixtures or "."), tool)
            if not fixtures or not os.access(path, os.X_OK):
                sys.exit("gen_corpus: form %s needs %s (cmake --build --preset default --target %s)"
                         % (form, path, tool))


def generate(out, count, seed, forms=("text",), mbox=False, fixtures=None, corpus="mime"):
    """Writes the corpus of messages 1..count in the given forms; the Maildir
    is always written (the peers read it). Form dbx needs the fixtures tool.
    Returns the bytes of the messages."""
    forms = set(forms) | ({"mbox"} if mbox else set())
    tools_needed(forms, fixtures)
    check_disk(out, count, bool(forms & {"mbox", "mboxadd", "dbx", "dbxcompact", "pst"}))
    rng = random.Random(seed)
    vocab = make_vocabulary(rng)
    cum = zipf_cumulative()
    for d in ("tmp", "new", "cur"):
        os.makedirs(os.path.join(out, "maildir", d), exist_ok=True)
    boxes = []
    for form in ("mbox", "mboxadd"):
        if form in forms:
            os.makedirs(os.path.join(out, form), exist_ok=True)
            boxes.append(open(os.path.join(out, form, "Inbox"), "wb"))
    total = 0
    for n in range(1, count + 1):
        data = message_bytes(seed, vocab, cum, n, corpus)
        write_message(out, n, data, forms)
        for box in boxes:
            box.write(mbox_entry(n, data))
        total += len(data)
    for box in boxes:
        box.close()
    if "dbx" in forms:
        write_dbx(out, range(1, count + 1), fixtures)
    if "dbxcompact" in forms:
        write_dbx(out, range(1, count + 1), fixtures, "oecompact")
    if "pst" in forms:
        write_pst(out, range(1, count + 1), os.path.join(os.path.dirname(fixtures), "pst_corpus"))
    return total


def change(out, count, seed, every, forms=("text",), fixtures=None, corpus="mime"):
    """The update: every k-th of messages 1..count goes, and count/k new
    messages (count+1...) come, in every form. Returns (deleted, added)."""
    forms = set(forms)
    rng = random.Random(seed)
    vocab = make_vocabulary(rng)
    cum = zipf_cumulative()
    gone = set(range(every, count + 1, every))
    gone_ids = [message_id(paths(out, n)[0]) for n in sorted(gone)] if "dbx" in forms else []
    for n in gone:
        for path in paths(out, n):
            if os.path.exists(path):
                os.unlink(path)
    added = range(count + 1, count + 1 + count // every)
    new = [(n, message_bytes(seed, vocab, cum, n, corpus)) for n in added]
    for n, data in new:
        write_message(out, n, data, forms)
    if "mbox" in forms:
        # The mailbox is rewritten without the deleted messages, new ones appended.
        path = os.path.join(out, "mbox", "Inbox")
        with open(path, "rb") as f:
            entries = f.read().split(b"\n\nFrom corpus")
        with open(path + ".new", "wb") as f:
            for i, e in enumerate(entries):
                if i:
                    e = b"From corpus" + e
                if i < len(entries) - 1:
                    e += b"\n\n"
                n = int(e[11:e.index(b"@")])
                if n not in gone:
                    f.write(e)
            for n, data in new:
                f.write(mbox_entry(n, data))
        os.replace(path + ".new", path)
    if "mboxadd" in forms:
        # New mail appended, as a mail program adds it; a mailbox loses a
        # message only when it is compacted (form mbox), so none goes here.
        with open(os.path.join(out, "mboxadd", "Inbox"), "ab") as f:
            for n, data in new:
                f.write(mbox_entry(n, data))
    kept = [n for n in range(1, count + 1) if n not in gone] + list(added)
    if "dbx" in forms:
        change_dbx(out, gone_ids, added, fixtures)
    if "dbxcompact" in forms:
        # The deletions and additions of form dbx, then the folder compacted:
        # Outlook Express writes the live messages anew, packed in their order.
        write_dbx(out, kept, fixtures, "oecompact")
    if "pst" in forms:
        write_pst(out, kept, os.path.join(os.path.dirname(fixtures), "pst_corpus"))
    return len(gone), len(new)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--corpus", choices=CORPORA, default="mime",
                    help="mime: the five MIME kinds; small: plain us-ascii messages of 1 to 25 KB")
    ap.add_argument("--forms", default="text",
                    help="comma-separated: text (docs/), maildir, eml (eml/), mbox (mbox/Inbox), mboxadd, dbx, dbxcompact, pst")
    ap.add_argument("--mbox", action="store_true", help="also write the messages to mbox/Inbox")
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                  "default", "bin"), help="where kelm-mail-fixtures and pst_corpus are (forms dbx, pst)")
    a = ap.parse_args()
    forms = [f for f in a.forms.split(",") if f]
    bad = [f for f in forms if f not in FORMS]
    if bad:
        sys.exit("gen_corpus: unknown form %s (known: %s)" % (", ".join(bad), ", ".join(FORMS)))
    total = generate(a.out, a.count, a.seed, forms, a.mbox, os.path.join(a.bin, "kelm-mail-fixtures"), a.corpus)
    print("%d messages, %d bytes" % (a.count, total))


if __name__ == "__main__":
    main()
