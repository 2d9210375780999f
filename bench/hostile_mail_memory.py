#!/usr/bin/python3
"""Peak resident memory and time of kelm-zud on hostile messages.

Each case is written as one .eml file (read by an EML rule) and as the one
message of an mbox (read through the mail store); each index is made by
CREATE and then read by an UPDATE that finds nothing changed. The figures
(seconds, peak resident MB by /usr/bin/time) are printed; nothing fails on
them.

usage: bench/hostile_mail_memory.py BUILD_BIN [CASE...] [--scale F]
  CASE: attachment (600 MB), parts (120,000), headers (2 million lines),
        nesting (50,000 deep); all by default. --scale shrinks the sizes.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def attachment(f, scale):
    size = int(600 * scale) << 20
    f.write(b"From: a@example.org\nSubject: big attachment\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nbodyword\n"
            b"--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=big.bin\n"
            b"Content-Transfer-Encoding: base64\n\n")
    line = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\n"
    for _ in range(size // 54):
        f.write(line)
    f.write(b"--B--\n")


def parts(f, scale):
    f.write(b"From: a@example.org\nSubject: many parts\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=B\n\n")
    for i in range(int(120000 * scale)):
        f.write(b"--B\nContent-Type: text/plain\nContent-Disposition: attachment; filename=p%d.txt\n\nword%d\n" % (i, i))
    f.write(b"--B--\n")


def headers(f, scale):
    f.write(b"From: a@example.org\nSubject: many header lines\n")
    for i in range(int(2000000 * scale)):
        f.write(b"X-Line: %d\n" % i)
    f.write(b"\nbodyword after the header\n")


def nesting(f, scale):
    depth = int(50000 * scale)
    f.write(b"From: a@example.org\nSubject: deep\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b0\n\n")
    for i in range(depth):
        f.write(b"--b%d\nContent-Type: multipart/mixed; boundary=b%d\n\n" % (i, i + 1))
    f.write(b"--b%d\nContent-Type: text/plain\n\ndeepword\n" % depth)
    for i in range(depth, -1, -1):
        f.write(b"--b%d--\n" % i)


CASES = {"attachment": attachment, "parts": parts, "headers": headers, "nesting": nesting}


def win(path):
    return "C:" + path.replace("/", "\\")


def run(zud, index, command):
    p = subprocess.run(["/usr/bin/time", "-f", "%e %M", zud, index, command], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    seconds, kb = p.stderr.decode().strip().splitlines()[-1].split()
    return p.returncode, float(seconds), int(kb) / 1024


def main():
    args = [a for a in sys.argv[1:]]
    scale = 1.0
    if "--scale" in args:
        i = args.index("--scale")
        scale = float(args[i + 1])
        del args[i:i + 2]
    if not args:
        sys.exit(__doc__)
    zud = os.path.join(args[0], "kelm-zud")
    cases = args[1:] or list(CASES)
    if shutil.disk_usage(tempfile.gettempdir()).free < (3 << 30) * scale:
        sys.exit("hostile_mail_memory: less than 3 GB free in " + tempfile.gettempdir())
    root = tempfile.mkdtemp(prefix="kelm-hostile-")
    env_dirs = {k: os.path.join(root, k) for k in ("settings", "run")}
    for d in env_dirs.values():
        os.makedirs(d)
    os.environ.update(KELM_SETTINGS_DIR=env_dirs["settings"], KELM_RUNTIME_DIR=env_dirs["run"])
    print(f"{'case':12} {'road':5} {'command':7} {'exit':>4} {'seconds':>8} {'peak MB':>8}")
    try:
        for name in cases:
            for road in ("eml", "mbox"):
                case = os.path.join(root, name + "-" + road)
                os.makedirs(os.path.join(case, "mail"))
                ix = os.path.join(case, "ix")
                os.makedirs(ix)
                if road == "eml":
                    with open(os.path.join(case, "mail", "m.eml"), "wb") as f:
                        CASES[name](f, scale)
                    rules = "EML " + win(os.path.join(case, "mail")) + "\\*.EML\r\n"
                else:
                    with open(os.path.join(case, "mail", "Inbox"), "wb") as f:
                        f.write(b"From a@example.org Thu Jan  5 10:20:30 2006\n")
                        CASES[name](f, scale)
                    rules = ""
                    with open(os.path.join(ix, "KELM.MAL"), "w", newline="") as f:
                        f.write(f"[KELM INTERNET]\r\nDir={win(os.path.join(case, 'mail'))}\r\nFolders=*\r\nAttachments=1\r\n")
                with open(os.path.join(ix, "KELM.CFG"), "w", newline="") as f:
                    f.write("Version 6\r\nNAME hostile\r\nFORMATS ASCII EML\r\n" + rules)
                open(os.path.join(ix, "KELM.CWD"), "w").close()
                for command in ("CREATE", "UPDATE"):
                    rc, seconds, mb = run(zud, ix, command)
                    print(f"{name:12} {road:5} {command:7} {rc:>4} {seconds:>8.2f} {mb:>8.0f}", flush=True)
                shutil.rmtree(case)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
