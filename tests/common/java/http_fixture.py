#!/usr/bin/env python3
"""Loopback HTTP server of the binding tests: http_fixture.py PORTFILE [ADDRESS]

/ok: 200 "hello"; /missing: 404 "not here"; /empty: 200 with no body;
/big?N: 200 with N bytes of "x"; /endless: 200, no length, zeros without end;
/redirect?URL: 302 to URL; /redirect-endless?URL: 302 to URL, no length, zeros without end;
HEAD /ok: the headers of /ok; POST /echo: 200 with the request body.
It listens on ADDRESS (a loopback address, 127.0.0.1 unless given); the chosen
port is written to PORTFILE.
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def endless(self, status, location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        zeros = bytes(65536)
        try:
            while True:
                self.wfile.write(zeros)
        except OSError:
            pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/redirect-endless":
            self.endless(302, query)
        elif path == "/endless":
            self.endless(200)
        elif path == "/ok":
            self.answer(200, b"hello")
        elif path == "/empty":
            self.answer(200, b"")
        elif path == "/big":
            self.answer(200, b"x" * int(query))
        else:
            self.answer(404, b"not here")

    def do_HEAD(self):
        path = self.path.partition("?")[0]
        self.send_response(200 if path == "/ok" else 404)
        self.send_header("Content-Length", "5")
        self.end_headers()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.answer(200 if self.path == "/echo" else 404, body)

    def log_message(self, *args):
        pass


address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
if not address.startswith("127."):
    sys.exit("http_fixture: loopback addresses only")
server = http.server.ThreadingHTTPServer((address, 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
