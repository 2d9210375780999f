#!/usr/bin/python3
"""Compares the index keys a reader gives with the words of a reference text.

Usage: same_words.py KEYS REFERENCE [--exact] [--cp1252] [--within TEXT] [--ignore WORD...]

KEYS holds one key a line (UTF-8, as kelm-read --keys prints them);
REFERENCE is UTF-8 text, or an HTML page (a name ending in ".html": its body's
text). Every word of the reference (letters only, upper-
cased) must be a key; with --exact every key made of letters must also be a
word of the reference, so markup that leaks into the text is caught. With
--cp1252 the reference words that Windows-1252 cannot hold are left out (the
engine's text is in that code page and spells them otherwise). With --within
only the reference words that are also words of TEXT count (a reference tool
that garbles some words is still checked on the words it gets right). Prints
what differs and exits 1 when something does.
"""
import html
import re
import sys


def page_text(page):
    body = re.sub(r"(?is).*?<body[^>]*>", "", page, count=1)
    return html.unescape(re.sub(r"(?s)<!--.*?-->|<[^>]*>", " ", body))


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return page_text(text) if path.endswith(".html") else text


def words(text):
    # The engine's insignificant characters join the letters around them.
    text = re.sub("['\u2018\u2019`_/]", "", text)
    return {w.upper() for w in re.findall(r"[^\W\d_]+", text) if len(w) > 1}


def can_encode(word):
    try:
        word.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def main():
    args = sys.argv[1:]
    exact = "--exact" in args
    cp1252 = "--cp1252" in args
    ignore = set()
    if "--ignore" in args:
        ignore = {w.upper() for w in args[args.index("--ignore") + 1:]}
        args = args[:args.index("--ignore")]
    within = None
    if "--within" in args:
        at = args.index("--within")
        within = words(read_text(args[at + 1]))
        args = args[:at] + args[at + 2:]
    args = [a for a in args if a not in ("--exact", "--cp1252")]
    with open(args[0], encoding="utf-8", errors="replace") as f:
        keys = {k.strip() for k in f if k.strip()}
    want = words(read_text(args[1])) - ignore
    if cp1252:
        want = {w for w in want if can_encode(w)}
    if within is not None:
        want &= within
    letter_keys = {k for k in keys if re.fullmatch(r"[^\W\d_]{2,}", k)}
    missing = sorted(want - keys)
    extra = sorted(letter_keys - want - ignore) if exact else []
    if missing:
        print("lacks", " ".join(missing))
    if extra:
        print("has besides", " ".join(extra))
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
