#!/usr/bin/python3
"""The text of an Outlook message file as reference tools read it.

Usage: msg_reference_text.py olefile MSG [STORAGE/...]
       msg_reference_text.py eml EML

olefile: the message's string properties (sender, To, CC, subject, body, in
8-bit or Unicode form) read with Python's olefile, from the root or from the
message storage given (e.g. "__attach_version1.0_#00000001/__substg1.0_3701000D"),
or an attachment's data stream when STORAGE names an attachment.
eml: the headers msgconvert wrote (subject and the names of sender and
recipients) read with Python's email package.
"""
import email
import email.policy
import email.utils
import sys

import olefile

TAGS = ["0C1A", "0E04", "0E03", "0E02", "0037", "1000"]


def from_ole(path, storage):
    ole = olefile.OleFileIO(path)
    prefix = storage.strip("/") + "/" if storage else ""
    out = []
    data = prefix + "__substg1.0_37010102"
    if storage and ole.exists(data):
        return ole.openstream(data).read().decode("cp1252", errors="replace")
    for tag in TAGS:
        for kind, codec in (("001F", "utf-16-le"), ("001E", "cp1252")):
            name = prefix + "__substg1.0_" + tag + kind
            if ole.exists(name):
                out.append(ole.openstream(name).read().decode(codec, errors="replace").rstrip("\0"))
                break
    return "\n".join(out)


def from_eml(path):
    with open(path, "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    out = [str(m["Subject"] or "")]
    for h in ("From", "To", "Cc"):
        out += [name for name, _ in email.utils.getaddresses([str(v) for v in m.get_all(h, [])])]
    return "\n".join(out)


def main():
    if sys.argv[1] == "olefile":
        text = from_ole(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    else:
        text = from_eml(sys.argv[2])
    sys.stdout.write(text + "\n")


if __name__ == "__main__":
    main()
