#!/usr/bin/python3
"""Checks of the benchmark tools themselves (not of any timing): the corpus is
the same for the same seed, holds the MIME kinds it promises, its other forms
are links to the Maildir's bytes, the update deletes and adds just the chosen
messages in every form, the small corpus is plain, and our side of the mail
benchmark runs end to end on every form and on the small corpus; two runs of
one build write the same index files.

  bench_test.py BIN_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_corpus  # noqa: E402

BIN = None


def tree(root):
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            path = os.path.join(d, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class CorpusTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def make(self, name, count, seed):
        out = os.path.join(self.tmp.name, name)
        gen_corpus.generate(out, count, seed)
        return out

    def test_same_seed_gives_the_same_bytes(self):
        a, b, c = self.make("a", 30, 5), self.make("b", 30, 5), self.make("c", 30, 6)
        self.assertEqual(tree(a), tree(b))
        self.assertNotEqual(tree(a)["docs/000/m0000007.txt"], tree(c)["docs/000/m0000007.txt"])

    def test_messages_have_headers_and_the_other_forms_are_links(self):
        a = os.path.join(self.tmp.name, "a")
        gen_corpus.generate(a, 12, 1, ("text", "eml"))
        for n in range(1, 13):
            mail, doc, eml = gen_corpus.paths(a, n)
            self.assertEqual(os.stat(doc).st_ino, os.stat(mail).st_ino)
            self.assertEqual(os.stat(eml).st_ino, os.stat(mail).st_ino)
            with open(doc, "rb") as f:
                head = f.read().split(b"\n\n", 1)[0].decode()
            for field in ("From: ", "To: ", "Subject: ", "Date: ", "Message-ID: ", "MIME-Version: "):
                self.assertIn("\n" + field, "\n" + head)

    def test_the_messages_hold_every_mime_kind_as_pythons_parser_reads_it(self):
        import email
        import email.policy
        a = self.make("a", 60, 4)
        seen = set()
        for n in range(1, 61):
            with open(gen_corpus.paths(a, n)[0], "rb") as f:
                m = email.message_from_bytes(f.read(), policy=email.policy.default)
            self.assertFalse(m.defects, n)
            seen.add(m.get_content_type())
            for part in m.walk():
                if part.is_multipart():
                    continue
                self.assertFalse(part.defects, n)
                cte, charset = part["Content-Transfer-Encoding"], part.get_content_charset()
                seen.add((part.get_content_type(), cte, part.get_filename() is not None))
                if part.get_content_maintype() == "text":
                    text = part.get_content()  # decodes the transfer encoding and the charset
                    if charset != "us-ascii":
                        self.assertTrue(any(w in text for w in gen_corpus.LATIN), (n, text[:200]))
                        seen.add(charset)
        for kind in ("multipart/alternative", "multipart/mixed", ("text/plain", "quoted-printable", False),
                     ("text/html", "quoted-printable", False), ("text/plain", "base64", True),
                     ("application/octet-stream", "base64", True), "iso-8859-1", "utf-8", "windows-1252"):
            self.assertIn(kind, seen)

    def test_the_small_corpus_is_plain_small_and_its_own(self):
        import email
        import email.policy
        a, b = (os.path.join(self.tmp.name, x) for x in ("a", "b"))
        for out in (a, b):
            gen_corpus.generate(out, 40, 3, ("text",), corpus="small")
        self.assertEqual(tree(a), tree(b))
        mime = self.make("m", 40, 3)
        sizes = []
        for n in range(1, 41):
            with open(gen_corpus.paths(a, n)[1], "rb") as f:
                data = f.read()
            m = email.message_from_bytes(data, policy=email.policy.default)
            self.assertFalse(m.defects, n)
            self.assertEqual((m.get_content_type(), m.get_content_charset()), ("text/plain", "us-ascii"))
            self.assertLess(len(data), (gen_corpus.SMALL_MOST_KB + 1) * 1024, n)
            sizes.append(len(data))
            with open(gen_corpus.paths(mime, n)[1], "rb") as f:
                self.assertNotEqual(f.read(), data)
        self.assertLess(sum(sizes) / len(sizes), 8 * 1024)
        # The update's new messages are small ones too.
        gen_corpus.change(a, 40, 3, 10, ("text",), corpus="small")
        with open(gen_corpus.paths(a, 41)[1], "rb") as f:
            self.assertIn(b"\nContent-Type: text/plain; charset=us-ascii\n\n", f.read())

    def test_the_mailbox_holds_every_message_as_pythons_reader_sees_it(self):
        import mailbox
        out = os.path.join(self.tmp.name, "m")
        gen_corpus.generate(out, 25, 3, mbox=True)
        mbox = mailbox.mbox(os.path.join(out, "mbox", "Inbox"))
        self.addCleanup(mbox.close)
        box = list(mbox)
        self.assertEqual(len(box), 25)
        for n, m in enumerate(box, 1):
            with open(gen_corpus.paths(out, n)[0], "rb") as f:
                self.assertEqual(m.as_bytes().split(b"\n\n", 1)[1].rstrip(b"\n"),
                                 f.read().split(b"\n\n", 1)[1].rstrip(b"\n"))

    def test_the_update_deletes_every_kth_and_adds_as_many_in_every_form(self):
        import mailbox
        forms = ("text", "maildir", "eml", "mbox")
        a = os.path.join(self.tmp.name, "a")
        gen_corpus.generate(a, 40, 2, forms)
        self.assertEqual(gen_corpus.change(a, 40, 2, 10, forms), (4, 4))
        kept = [n for n in range(1, 45) if n > 40 or n % 10]
        for n in range(1, 45):
            for path in gen_corpus.paths(a, n):
                self.assertEqual(os.path.exists(path), n in kept, path)
        box = mailbox.mbox(os.path.join(a, "mbox", "Inbox"))
        self.addCleanup(box.close)
        ids = [m["Message-ID"] for m in box]
        wanted = []
        for n in kept:
            with open(gen_corpus.paths(a, n)[0], "rb") as f:
                wanted.append(f.read().split(b"\nMessage-ID: ", 1)[1].split(b"\n", 1)[0].decode())
        self.assertEqual(ids, wanted)


class SavedFiguresTest(unittest.TestCase):
    def test_runs_of_one_form_or_one_peer_each_make_one_saved_file(self):
        import contextlib
        import io
        import mail_bench
        with tempfile.TemporaryDirectory() as tmp:
            ours, peer = os.path.join(tmp, "ours.json"), os.path.join(tmp, "peer.json")
            mail_bench.save_side(ours, {"reps": 2, "input_bytes": 10, "forms": {"mbox": {"create": [1, 2]}}})
            mail_bench.save_side(ours, {"reps": 3, "input_bytes": 10, "forms": {"pst": {"create": [3, 4]}}})
            mail_bench.save_side(ours, {"reps": 3, "input_bytes": 10, "forms": {"mbox": {"create": [5, 6]}}})
            saved = mail_bench.load_side(ours)
            self.assertEqual(saved["forms"], {"mbox": {"create": [5, 6]}, "pst": {"create": [3, 4]}})
            self.assertEqual(saved["reps"], 3)
            mail_bench.save_side(peer, {"reps": 3, "input_bytes": 10, "notmuch": {"create": [7, 8]}})
            mail_bench.save_side(peer, {"reps": 3, "input_bytes": 10, "mu": {"create": [9, 1]}})
            self.assertEqual(sorted(k for k in mail_bench.load_side(peer) if k in mail_bench.PEERS), ["mu", "notmuch"])
            # Steps not timed yet (a run cut short) print as nan.
            text = io.StringIO()
            with contextlib.redirect_stdout(text):
                mail_bench.print_tables(20, mail_bench.query_mix(1), saved, mail_bench.load_side(peer))
            self.assertIn("indexing (pst, N=20)", text.getvalue())
            self.assertIn("nan", text.getvalue())


def ours_side(tmp, *args):
    """Our side of the mail benchmark with the given arguments, in tmp/w."""
    return subprocess.run(["/usr/bin/python3", os.path.join(HERE, "mail_bench.py"), *args, "--side", "ours",
                           "--work", os.path.join(tmp, "w"), "--bin", BIN], capture_output=True, text=True, timeout=300)


class OursSideTest(unittest.TestCase):
    def test_the_benchmark_indexes_updates_and_answers_every_question_in_every_form(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = ours_side(tmp, "--count", "60", "--reps", "2", "--forms", "text,maildir,eml,mbox,dbx,pst", "--jobs", "3")
            self.assertEqual(out.returncode, 0, out.stderr)
            tables, form = {}, None
            for line in out.stdout.splitlines():
                if line.startswith("indexing ("):
                    form = line[len("indexing ("):].split(",")[0]
                    tables[form] = {}
                elif line.startswith("check"):
                    form = None
                elif form:
                    tables[form][line[:28].strip()] = line[28:].split()
            self.assertEqual(sorted(tables), ["dbx", "eml", "maildir", "mbox", "pst", "text"], out.stdout)
            for form, rows in tables.items():
                # Questions whose words most messages hold find documents in every form;
                # only the mail forms have attachments as documents of their own.
                for q in ("word in nearly every message", "sort by date, large result", "date range"):
                    self.assertGreater(int(rows[q][0]), 0, (form, q, out.stdout))
                self.assertGreaterEqual(int(rows["word in nearly every message"][0]), 55, (form, out.stdout))
                self.assertNotIn("(", " ".join(" ".join(v) for k, v in rows.items() if k != "rare word"), form)
                # The update's growth of the block file is printed (ours alone).
                growth = rows["update: KELM.IXB growth (MB)"]
                self.assertEqual(growth[1:], ["-"] * 4, (form, out.stdout))
                self.assertGreaterEqual(float(growth[0]), 0, (form, out.stdout))
            self.assertTrue(os.path.exists(os.path.join(tmp, "bench-ours-60-1.json")))
            # The word in every message file read as text finds every one of them.
            check = [line for line in out.stdout.splitlines() if line.startswith("  ") and " of 60 documents" in line]
            self.assertEqual(len(check), 1, out.stdout)
            self.assertTrue(check[0].strip().startswith("60 of 60 documents"), check[0])
            self.assertTrue(check[0].endswith(": ok"), check[0])

    def test_the_small_corpus_has_a_table_and_figures_of_its_own(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = ours_side(tmp, "--count", "30", "--reps", "1", "--corpus", "small", "--forms", "text")
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertIn("corpus small: 30 messages", out.stdout)
            self.assertIn("indexing (text, N=30)", out.stdout)
            self.assertIn("30 of 30 documents", out.stdout)
            self.assertEqual(sorted(f for f in os.listdir(tmp) if f.endswith(".json")), ["bench-ours-small-30-1.json"])


class SameIndexTest(unittest.TestCase):
    def test_two_runs_of_one_build_write_the_same_files_and_a_changed_byte_is_seen(self):
        script = os.path.join(HERE, "same_index.py")
        with tempfile.TemporaryDirectory() as tmp:
            for out in ("a", "b"):
                subprocess.run(["/usr/bin/python3", script, "run", BIN, os.path.join(tmp, out), "--count", "60",
                                "--work", os.path.join(tmp, "w")], check=True, capture_output=True, timeout=300)
            same = subprocess.run(["/usr/bin/python3", script, "compare", os.path.join(tmp, "a"), os.path.join(tmp, "b")],
                                  capture_output=True, text=True)
            self.assertEqual(same.returncode, 0, same.stdout)
            # KELM.IXA, .IXB, .IXC and the messages of 3 forms, CREATE and UPDATE.
            self.assertEqual(same.stdout.count(" same"), 24, same.stdout)
            with open(os.path.join(tmp, "b", "update", "maildir", "KELM.IXB"), "r+b") as f:
                f.seek(4000)
                byte = f.read(1)
                f.seek(4000)
                f.write(bytes([byte[0] ^ 1]))
            differ = subprocess.run(["/usr/bin/python3", script, "compare", os.path.join(tmp, "a"), os.path.join(tmp, "b")],
                                    capture_output=True, text=True)
            self.assertEqual(differ.returncode, 1, differ.stdout)
            self.assertIn("update  maildir  KELM.IXB  DIFFERENT", differ.stdout)
            # Another key in a mailbox message's name is masked by --names alone.
            path = os.path.join(tmp, "b", "create", "mbox", "KELM.IXC")
            with open(path, "rb") as f:
                data = f.read()
            at = data.index(b"[Inbox")
            with open(path, "wb") as f:
                f.write(data[:at + 6] + b"X" + data[at + 7:])
            names = [subprocess.run(["/usr/bin/python3", script, "compare", os.path.join(tmp, "a"), os.path.join(tmp, "b")]
                                    + extra, capture_output=True, text=True).stdout for extra in ([], ["--names"])]
            self.assertIn("create  mbox     KELM.IXC  DIFFERENT", names[0])
            self.assertIn("create  mbox     KELM.IXC  same", names[1])
            self.assertIn("update  maildir  KELM.IXB  DIFFERENT", names[1])


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
