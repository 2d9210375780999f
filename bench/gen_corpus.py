#!/usr/bin/python3
"""Deterministic mail corpus for the benchmarks.

Writes N messages (RFC 822 headers and a plain-text body) twice over the same
bytes: as text files in a folder tree (docs/) that an index rule picks up, and
as a Maildir (maildir/cur/) for a peer tool; the second copy is a hard link.
The same seed and N give byte-identical trees. With --mbox the same messages
also go into one mailbox file, mbox/Inbox, that the mail store reads.

  gen_corpus.py --count N --seed S [--mbox] OUT
"""
import argparse
import bisect
import itertools
import os
import random
import shutil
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


def message_size(rng):
    # 1 KB to 100 KB, most messages small: 1 KB x 100^(u^2).
    return int(1024 * 100 ** (rng.random() ** 2))


def body(rng, vocab, cum, size):
    n = max(20, size // 7)
    words = rng.choices(vocab, cum_weights=cum, k=n)
    lines = []
    for i in range(0, n, 11):
        lines.append(" ".join(words[i:i + 11]))
        if rng.random() < 0.12:
            lines.append("")
    return "\n".join(lines) + "\n"


def message(rng, vocab, cum, n):
    day = rng.randrange(YEARS * 365)
    year = FIRST_YEAR + day // 365
    month = (day % 365) // 31
    mday = min(28, (day % 365) % 31 + 1)
    subject = " ".join(rng.choices(vocab[:5000], cum_weights=cum[:5000], k=rng.randint(2, 7)))
    head = [
        "From: " + person(rng),
        "To: " + ", ".join(person(rng) for _ in range(rng.randint(1, 3))),
        "Subject: " + subject,
        "Date: %s, %02d %s %d %02d:%02d:%02d +0000" % (
            DAYS[day % 7], mday, MONTHS[month], year, rng.randrange(24), rng.randrange(60), rng.randrange(60)),
        "Message-ID: <%d.%08x@%s>" % (n, rng.getrandbits(32), rng.choice(DOMAINS)),
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
    ]
    return ("\n".join(head) + "\n\n" + body(rng, vocab, cum, message_size(rng))).encode("ascii")


def paths(out, n):
    rel = os.path.join("%03d" % (n // 1000 % 1000), "m%07d.txt" % n)
    return os.path.join(out, "docs", rel), os.path.join(out, "maildir", "cur", "m%07d:2," % n)


def check_disk(out, count):
    """Exits when the disk under out lacks room for count messages (12 KB each
    on average, written once: the Maildir copy is a hard link)."""
    need = count * 12 * 1024 + (64 << 20)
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


def generate(out, count, seed, changed_every=0, mbox=False):
    """Writes the corpus. With changed_every = k, rewrites every k-th message with
    a new body (new file in docs/, new Maildir name) as an update would see it.
    With mbox, the messages are also written to mbox/Inbox (twice the room)."""
    if not changed_every:
        check_disk(out, count * (2 if mbox else 1))
    box = None
    if mbox and not changed_every:
        os.makedirs(os.path.join(out, "mbox"), exist_ok=True)
        box = open(os.path.join(out, "mbox", "Inbox"), "wb")
    rng = random.Random(seed)
    vocab = make_vocabulary(rng)
    cum = zipf_cumulative()
    for d in ("tmp", "new", "cur"):
        os.makedirs(os.path.join(out, "maildir", d), exist_ok=True)
    total = 0
    numbers = range(changed_every, count + 1, changed_every) if changed_every else range(1, count + 1)
    for n in numbers:
        doc, mail = paths(out, n)
        if changed_every:
            # A changed message is a new file to a Maildir reader: drop the old name.
            data = message(random.Random((seed << 32) ^ n ^ 0x5A5A5A5A), vocab, cum, n)
            if os.path.exists(mail):
                os.unlink(mail)
            mail = mail.replace(":2,", "-changed:2,")
        else:
            data = message(random.Random((seed << 32) ^ n), vocab, cum, n)
        os.makedirs(os.path.dirname(doc), exist_ok=True)
        tmp = doc + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, doc)
        if os.path.exists(mail):
            os.unlink(mail)
        os.link(doc, mail)
        if box:
            box.write(mbox_entry(n, data))
        total += len(data)
    if box:
        box.close()
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--change-every", type=int, default=0,
                    help="rewrite every k-th message of an existing corpus")
    ap.add_argument("--mbox", action="store_true", help="also write the messages to mbox/Inbox")
    a = ap.parse_args()
    total = generate(a.out, a.count, a.seed, a.change_every, a.mbox)
    print("%d messages, %d bytes" % (a.count, total))


if __name__ == "__main__":
    main()
