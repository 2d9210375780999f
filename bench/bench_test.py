#!/usr/bin/python3
"""Checks of the benchmark tools themselves (not of any timing): the corpus is
the same for the same seed, its Maildir copy is linked, a change rewrites just
the chosen messages, and our side of the mail benchmark runs end to end.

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

    def test_messages_have_headers_and_the_maildir_copy_is_a_link(self):
        a = self.make("a", 12, 1)
        for n in range(1, 13):
            doc, mail = gen_corpus.paths(a, n)
            self.assertEqual(os.stat(doc).st_ino, os.stat(mail).st_ino)
            with open(doc, "rb") as f:
                head = f.read().split(b"\n\n", 1)[0].decode()
            for field in ("From: ", "To: ", "Subject: ", "Date: ", "Message-ID: "):
                self.assertIn("\n" + field, "\n" + head)

    def test_the_mailbox_holds_every_message_as_pythons_reader_sees_it(self):
        import mailbox
        out = os.path.join(self.tmp.name, "m")
        gen_corpus.generate(out, 25, 3, mbox=True)
        box = list(mailbox.mbox(os.path.join(out, "mbox", "Inbox")))
        self.assertEqual(len(box), 25)
        for n, m in enumerate(box, 1):
            with open(gen_corpus.paths(out, n)[0], "rb") as f:
                self.assertEqual(m["Subject"], f.read().split(b"\nSubject: ", 1)[1].split(b"\n", 1)[0].decode())

    def test_a_change_rewrites_every_kth_message_only(self):
        a = self.make("a", 40, 2)
        before = tree(a)
        gen_corpus.generate(a, 40, 2, changed_every=10)
        after = tree(a)
        docs = [k for k in before if k.startswith("docs/")]
        changed = sorted(k for k in docs if before[k] != after[k])
        self.assertEqual(changed, ["docs/000/m%07d.txt" % n for n in (10, 20, 30, 40)])
        self.assertIn("maildir/cur/m0000010-changed:2,", after)
        self.assertNotIn("maildir/cur/m0000010:2,", after)


class OursSideTest(unittest.TestCase):
    def test_the_benchmark_indexes_updates_and_answers_every_question(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run(
                ["/usr/bin/python3", os.path.join(HERE, "mail_bench.py"), "--count", "60", "--reps", "2",
                 "--side", "ours", "--work", os.path.join(tmp, "w"), "--bin", BIN],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertNotIn("error", out.stdout + out.stderr)
            rows = {line[:30].strip(): line[30:].split() for line in out.stdout.splitlines()}
            # Questions whose words every message of the mix holds find documents.
            for q in ("word in nearly every message", "sort by date, large result"):
                self.assertGreater(int(rows[q][0]), 30, out.stdout)
            self.assertTrue(os.path.exists(os.path.join(tmp, "bench-ours-60-1.json")))
            # The word in every message finds every one of them.
            check = [line for line in out.stdout.splitlines() if line.startswith("  ") and " of 60 documents" in line]
            self.assertEqual(len(check), 1, out.stdout)
            self.assertTrue(check[0].strip().startswith("60 of 60 documents"), check[0])
            self.assertTrue(check[0].endswith(": ok"), check[0])


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
