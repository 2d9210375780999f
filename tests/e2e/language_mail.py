#!/usr/bin/python3
"""Mail in the user's own language is found by the words as they stand in it.

For each of nine languages (tests/fixtures/mail_languages: one message in
UTF-8 and one in the language's legacy mail charset, made by Python's email
package), an index is made under the language's locale (LANG and LC_ALL; the
locale need not be installed) of the two messages twice over: in an mbox
folder through the mail store ([KELM INTERNET] in KELM.MAL) and as .eml
files. Each word of the messages (four letters or more; two characters in
Japanese, Chinese and Korean), typed in UTF-8, must find both messages on
both roads as one term (in Japanese and Chinese, whose every ideograph is a
word of its own, as the terms of its ideographs, never fragments of them). Under en_US.UTF-8 the Polish, Czech and
Turkish words must do the same (the letters Windows-1252 lacks
transliterated alike on every road and in the query). A message added to the
Russian mailbox and indexed by an UPDATE under C is in the index's code page
too, and found under C by its Cyrillic word.

usage: language_mail.py <kelm-zud> <kelm-query> <fixture folder> [LANG...]
"""
import email.header
import email.mime.text
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile

ZUD, QUERY, FIXTURES = sys.argv[1], sys.argv[2], sys.argv[3]
ONLY = sys.argv[4:]
WESTERN = ("pl", "cs", "tr")
# Indexes of the multi-byte languages are made in them, as the search
# program writes its KELM.CFG under their locales.
CFG_LANGUAGE = {"ja": "Japanese", "zh": "Chinese", "ko": "Korean"}
IDEOGRAPHIC = ("ja", "zh")
failures = []


def win(path):
    return "C:" + path.replace("/", "\\")


def languages():
    with open(os.path.join(FIXTURES, "words.txt"), encoding="utf-8") as f:
        for line in f:
            lang, locale, *words = line.split()
            if not ONLY or lang in ONLY:
                yield lang, locale, words


def make_index(root, lang, locale, language):
    """An index of the language's two messages, an mbox and .eml files."""
    ix = os.path.join(root, "%s-%s" % (lang, locale.split(".")[0]))
    mail = os.path.join(ix, "box")
    os.makedirs(os.path.join(ix, "mail"))
    os.makedirs(mail)
    box = mailbox.mbox(os.path.join(mail, "Inbox"))
    for kind in ("utf8", "legacy"):
        name = "%s-%s.eml" % (lang, kind)
        with open(os.path.join(FIXTURES, name), "rb") as f:
            data = f.read()
        box.add(data)
        with open(os.path.join(ix, "mail", name), "wb") as f:
            f.write(data)
    box.flush()
    box.close()
    cfg = "Version 6\r\nNAME %s\r\nFORMATS ASCII EML\r\n" % lang
    if language:
        cfg += "Language %s\r\n" % language
    cfg += "\r\nUNDER HERE\r\nEML .\\MAIL\\*.EML\r\n"
    with open(os.path.join(ix, "KELM.CFG"), "w", newline="") as f:
        f.write(cfg)
    with open(os.path.join(ix, "KELM.MAL"), "w", newline="") as f:
        f.write("[KELM INTERNET]\r\nDir=%s\r\nFolders=*\r\nAttachments=1\r\n" % win(mail))
    return ix


def run(args, locale):
    env = dict(os.environ, LANG=locale, LC_ALL=locale)
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def check(root, lang, locale, words, language):
    ix = make_index(root, lang, locale, language)
    rc, out = run([ZUD, ix, "CREATE"], locale)
    if rc != 0 or not re.search(r"^\[F\] indexed=4 ", out, re.M):
        failures.append("%s under %s: CREATE: exit %d: %s" % (lang, locale, rc, out[-400:]))
        return 0
    found = 0
    for word in words:
        rc, out = run([QUERY, "--show", "20", ix, word], locale)
        terms = re.search(r"^terms\n(.*?)^  Final Result:", out, re.M | re.S)
        terms = [t.split()[0] for t in terms.group(1).splitlines()] if terms else []
        docs = re.findall(r"^\s+\d+\s+\d+ refs\s+(.*?)\s*$", out, re.M)
        mbox = [d for d in docs if d.startswith("INet:")]
        eml = [d for d in docs if re.search(r"\.eml\b", d, re.I)]
        one = terms == list(word) if lang in IDEOGRAPHIC else len(terms) == 1
        if one and len(mbox) == 2 and len(eml) == 2:
            found += 1
            continue
        failures.append("%s under %s: %s: terms %s, %d messages from the mailbox, %d .eml files" %
                        (lang, locale, word, terms, len(mbox), len(eml)))
    return found


def update_under_c(root):
    """A message added to the Russian index's mailbox, indexed under C."""
    ix = os.path.join(root, "ru-ru_RU")
    box = mailbox.mbox(os.path.join(ix, "box", "Inbox"))
    m = email.mime.text.MIMEText("Новое сообщение о прожекторе\n", "plain", "utf-8")
    m["Subject"] = email.header.Header("Прожектор", "utf-8")
    m["From"] = "sender@example.org"
    box.add(m)
    box.flush()
    box.close()
    rc, out = run([ZUD, ix, "UPDATE"], "C")
    if rc != 0 or not re.search(r"^\[F\] indexed=1 ", out, re.M):
        failures.append("ru: UPDATE under C: exit %d: %s" % (rc, out[-400:]))
    for word in ("прожекторе", "Прожектор"):
        rc, out = run([QUERY, "--show", "20", ix, word], "C")
        docs = re.findall(r"^\s+\d+\s+\d+ refs\s+(INet:.*?)\s*$", out, re.M)
        if len(docs) != 1:
            failures.append("ru: %s after an UPDATE under C: %d messages: %s" % (word, len(docs), out[-400:]))


def main():
    root = tempfile.mkdtemp(prefix="kelm-language-mail.", dir=os.environ.get("TMPDIR", "/tmp"))
    total = found = 0
    try:
        for sub in ("settings", "run"):
            os.makedirs(os.path.join(root, sub))
        os.environ.update(KELM_SETTINGS_DIR=os.path.join(root, "settings"),
                          KELM_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, TZ="UTC")
        for lang, locale, words in languages():
            total += len(words)
            found += check(root, lang, locale, words, CFG_LANGUAGE.get(lang))
            if lang == "ru":
                update_under_c(root)
            if lang in WESTERN:
                total += len(words)
                found += check(root, lang, "en_US.UTF-8", words, None)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d of %d words found both messages on both roads" % (found, total))
    if failures or total == 0:
        sys.exit(1)


if __name__ == "__main__":
    main()
