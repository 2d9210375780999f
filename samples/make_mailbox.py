#!/usr/bin/python3
"""Writes samples/mbox/Inbox, the bundled sample mailbox: 32 messages of a
harbour survey team in the mbox format, with the MIME structures mail has
(plain, quoted-printable, Latin-1 and UTF-8 text, multipart/alternative,
HTML only, encoded subjects, text, CSV and binary attachments, an attached
message). Deterministic: run it again and the file is the same.

    /usr/bin/python3 samples/make_mailbox.py
"""
import email.policy
import mailbox
import os
import time
from email.message import EmailMessage
from email.utils import format_datetime
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "mbox", "Inbox")

PEOPLE = [
    ("Maria Jensen", "maria.jensen@example.org"),
    ("Anna Weber", "anna.weber@example.org"),
    ("Peter Novak", "peter.novak@example.org"),
    ("J\u00fcrgen M\u00fcller", "juergen.mueller@example.org"),
    ("Harbour Master", "master@harbour.example"),
]
TEAM = ("Field Team", "team@example.org")

TOPICS = [
    ("Tide tables for the north pier", "The tide tables for the north pier are attached; low water is early on Tuesday."),
    ("Sounder battery", "The depth sounder battery drains within two hours; we need a spare before the survey."),
    ("Buoy positions", "Buoy 4 has drifted about twelve metres east of its charted position."),
    ("Silt samples", "The silt samples from the inner basin went to the laboratory this morning."),
    ("Crane schedule", "The crane on the east quay is out of service until Thursday."),
    ("Weather window", "A weather window opens on Friday; wind below four Beaufort all day."),
    ("Channel depth", "The channel depth at the pier head is 6.2 metres at chart datum."),
    ("Boat fuel", "Please log the boat fuel after every run; the office asks for it monthly."),
]


def addr(p):
    return '"%s" <%s>' % p if any(ord(c) > 127 for c in p[0]) else "%s <%s>" % p


def base(n, sender, subject, when):
    m = EmailMessage(policy=email.policy.SMTP)
    m["From"] = "%s <%s>" % sender
    m["To"] = "%s <%s>" % TEAM
    if n % 5 == 0:
        m["Cc"] = "%s <%s>" % PEOPLE[4]
    m["Subject"] = subject
    m["Date"] = format_datetime(when)
    m["Message-ID"] = "<msg%02d.survey@example.org>" % n
    return m


def build(n):
    sender = PEOPLE[n % len(PEOPLE)]
    topic, text = TOPICS[n % len(TOPICS)]
    when = datetime(2023, 3, 6, 9, 0, tzinfo=timezone(timedelta(hours=1))) + timedelta(days=n, hours=n % 7)
    kind = n % 8
    subject = ("Re: " if n >= 8 else "") + topic
    if kind == 3:
        subject = "Caf\u00e9 meeting: " + topic  # an encoded subject
    m = base(n, sender, subject, when)
    body = "Hello team,\n\n%s\n\nMessage %d of the harbour survey thread.\n\n%s\n" % (text, n, sender[0])
    if kind == 0:  # plain UTF-8, quoted-printable
        m.set_content(body + "Gr\u00fc\u00dfe from the quay, na\u00efve as ever.\n", cte="quoted-printable")
    elif kind == 1:  # multipart/alternative
        m.set_content(body)
        m.add_alternative("<html><body><p>%s</p><p><b>HTML part</b> of message %d.</p></body></html>\n" % (text, n),
                          subtype="html")
    elif kind == 2:  # a text attachment in base64
        m.set_content(body)
        notes = "Survey notes %d\nsounding line %d: 5.8 m, 6.1 m, 6.4 m\nkeyword: bathymetry\n" % (n, n)
        m.add_attachment(notes.encode(), maintype="text", subtype="plain", filename="notes-%02d.txt" % n, cte="base64")
    elif kind == 3:  # Latin-1 body
        m.set_content(body + "Le caf\u00e9 du port ouvre \u00e0 sept heures.\n", charset="iso-8859-1", cte="8bit")
    elif kind == 4:  # HTML only
        m.set_content("<html><head><style>p {color: navy}</style></head><body><h1>%s</h1><p>%s</p>"
                      "<p>Chart &amp; soundings &ndash; message %d.</p></body></html>\n" % (topic, text, n), subtype="html")
    elif kind == 5:  # a CSV table and a binary image
        m.set_content(body)
        csv = "station,depth\nP1,5.8\nP2,6.1\nP3,6.4\n"
        m.add_attachment(csv.encode(), maintype="text", subtype="csv", filename="depths-%02d.csv" % n)
        png = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]) + bytes((i * 37 + n) % 256 for i in range(300))
        m.add_attachment(png, maintype="image", subtype="png", filename="chart-%02d.png" % n)
    elif kind == 6:  # an attached message
        m.set_content(body + "The harbour master's note is attached.\n")
        inner = base(100 + n, PEOPLE[4], "Note on the dredging permit", when - timedelta(days=1))
        inner.set_content("The dredging permit for the north pier channel is granted until October.\n")
        m.add_attachment(inner)
    else:  # plain ASCII, 7bit
        m.set_content(body)
    # Boundaries of our own, so that the file is the same every time.
    for i, part in enumerate(m.walk()):
        if part.is_multipart():
            part.set_boundary("=_survey_%02d_%d" % (n, i))
    return m, sender[1], when


def main():
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    if os.path.exists(OUT):
        os.remove(OUT)
    box = mailbox.mbox(OUT, create=True)
    box.lock()
    try:
        for n in range(32):
            m, sender, when = build(n)
            mm = mailbox.mboxMessage(m.as_bytes(policy=email.policy.SMTP.clone(linesep="\n")))
            mm.set_from(sender, time.gmtime(when.timestamp()))
            box.add(mm)
        box.flush()
    finally:
        box.unlock()
        box.close()


if __name__ == "__main__":
    main()
