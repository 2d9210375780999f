#!/usr/bin/python3
"""A loopback web server for the web-document tests.

usage: web_test_server.py DOCROOT PORTFILE LOGFILE [CERT KEY]

Serves the files of DOCROOT on 127.0.0.1 at a free port, which it writes to
PORTFILE once it listens. Every request is logged to LOGFILE as one line of
tab-separated fields: method, path, user agent, content type, cookie,
whether an Authorization header came, body. With CERT and KEY it speaks
HTTPS.

  GET /NAME            the file DOCROOT/NAME, no Last-Modified
  GET /NAME?lm=T       the same with Last-Modified of the Unix time T
  GET /redirect?to=U   302 to U
  GET /status?code=N   status N with a short body
  GET /stall           headers, a few bytes, then nothing for 30 s
  GET /endless         an endless body
  GET /gzipbomb        a small gzip body that inflates to 64 MB
  GET /auth            401 unless Basic credentials "ann:secret" came
  GET /needcookie      403 unless the cookie "session=s1" came
  POST /login          sets the cookie "session=s1"
"""
import base64
import email.utils
import gzip
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

DOCROOT, PORTFILE, LOGFILE = sys.argv[1], sys.argv[2], sys.argv[3]
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self, body=b""):
        fields = [self.command, self.path, self.headers.get("User-Agent", ""),
                  self.headers.get("Content-Type", ""), self.headers.get("Cookie", ""),
                  "auth" if self.headers.get("Authorization") else "",
                  body.decode("latin-1")]
        with LOCK, open(LOGFILE, "a") as f:
            f.write("\t".join(fields) + "\n")

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.log_request_line(body)
        self.send_body(200, b"welcome", [("Set-Cookie", "session=s1; Path=/")])

    def do_GET(self):
        self.log_request_line()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/redirect":
            self.send_body(302, b"", [("Location", query["to"][0])])
        elif url.path == "/status":
            self.send_body(int(query["code"][0]), b"<html><body>error page</body></html>")
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<html>")
            self.wfile.flush()
            time.sleep(30)
        elif url.path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                chunk = b"x" * 65536
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif url.path == "/gzipbomb":
            body = gzip.compress(b"\0" * (64 << 20), compresslevel=9)
            self.send_body(200, body, [("Content-Encoding", "gzip"), ("Content-Type", "text/html")])
        elif url.path == "/auth":
            expected = "Basic " + base64.b64encode(b"ann:secret").decode()
            if self.headers.get("Authorization") != expected:
                self.send_body(401, b"no", [("WWW-Authenticate", 'Basic realm="t"')])
            else:
                self.send_body(200, b"<html><body>inner sanctum</body></html>")
        elif url.path == "/needcookie":
            if "session=s1" not in self.headers.get("Cookie", ""):
                self.send_body(403, b"no cookie")
            else:
                self.send_body(200, b"<html><body>members area</body></html>")
        else:
            name = os.path.basename(url.path)
            path = os.path.join(DOCROOT, name)
            if not name or not os.path.isfile(path):
                self.send_body(404, b"not found")
                return
            with open(path, "rb") as f:
                body = f.read()
            headers = [("Content-Type", "text/html")]
            if "lm" in query:
                headers.append(("Last-Modified", email.utils.formatdate(int(query["lm"][0]), usegmt=True)))
            self.send_body(200, body, headers)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
