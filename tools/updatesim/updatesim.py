#!/usr/bin/env python3
"""A small update server for tests and the demo, on loopback only.

It serves from a content folder:
  GET  /files/<path>                 the file <content>/<path> (Range "bytes=N-" and
                                     "bytes=N-M" answered with 206), for whole, "+z"
                                     compressed and difference files alike
  GET  /components/<id>/<a.b.c.d>[/%2Bz]/<file>
                                     <content>/components/<id>/<a.b.c.d>[/+z]/<file>,
                                     the component file URLs of the update manager
  POST /maemo/list_maps              <content>/map.lst
  POST /maemo/list_speakers          <content>/speaker.lst
  POST /maemo/component_files        <content>/components/<guid>.ber (form field "guid")
  GET  /rpc/<name>?<form>            <content>/rpc/<name> as a file (the download list of a
                                     session, "/rpc/get_download_list?cookie=...")
  GET  /<path>                       any other file of the content folder (the difference
                                     files a download list names by their path)
  POST /rpc/<name>                   <content>/rpc/<name> (the encoded reply), 404 when absent;
                                     "/rpc/event_logger" (the update logger's events) is
                                     answered with an empty reply when no file is given

Behaviour for hostile cases, chosen on the command line:
  --drop-after N   close the connection after N body bytes of every file answer
  --endless PATH   GET of PATH never ends (a body of zeros without a length)
  --chunk-delay S  sleep S seconds after every 64 KiB of a file answer
  --no-ranges      answer every file request whole (200), whatever its Range
  --error-page N   a file that is not there is answered 404 with a page of N bytes
  --redirect P=URL a GET of the path P is answered 302 to URL (may be given again)
  --redirect-endless P=URL
                   a GET of the path P is answered 302 to URL with a body of zeros
                   without end (no length; may be given again)
  --trickle S      a file answer sends its head (with the whole length), then one
                   byte every S seconds
  --list-reply R   the POSTs of the lists (maps, voices, component files) are answered
                   in turn with the replies of the comma-separated R, the last one
                   again for every later request:
                     file          the list's own file, as without --list-reply
                     file:NAME     the content folder's file NAME, with its length
                     endless       200, no length, zeros without end
                     length:N      200, "Content-Length: N", zeros until N or the client leaves
                     redirect:URL  302 to URL (the method stays POST)
                     redirect-endless:URL
                                   302 to URL, then zeros without end (no length)
                     cut:N         the list's first N bytes, no length, then the connection closes
                     stall:N       the list's first N bytes with its whole length, then silence
                                   for 10 minutes, the connection open

It listens on --host, a loopback address (127.0.0.1 unless given: any of
127.0.0.0/8, localhost or ::1). The port (0: chosen by the system) is written to
--port-file once listening,
and every request is appended to --log as "METHOD PATH RANGE" lines. With
--rpc-log every RPC is also appended there as one line: the path, then each
form field as a TAB and "key=value", the value decoded with backslash, TAB
and line feed written as \\, \t and \n.
"""
import argparse
import os
import re
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 65536
STALL_SECONDS = 600
RANGE_RE = re.compile(r"^bytes=(\d+)-(\d*)$")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "updatesim/1"

    def log_message(self, fmt, *args):  # quiet; requests go to --log
        pass

    def _log(self, method):
        opts = self.server.opts
        if opts.log:
            with self.server.log_lock, open(opts.log, "a", encoding="utf-8") as f:
                f.write("%s %s %s\n" % (method, self.path, self.headers.get("Range", "-")))

    def _log_rpc(self, path, body):
        opts = self.server.opts
        if not opts.rpc_log:
            return
        fields = urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
        line = path
        for key, value in fields:
            value = value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            line += "\t%s=%s" % (key, value)
        with self.server.log_lock, open(opts.rpc_log, "a", encoding="latin-1") as f:
            f.write(line + "\n")

    def _content_path(self, rel):
        root = os.path.realpath(self.server.opts.content)
        path = os.path.realpath(os.path.join(root, rel))
        if path != root and not path.startswith(root + os.sep):
            return None
        return path

    def _send_plain(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def _send_file(self, path):
        opts = self.server.opts
        try:
            size = os.path.getsize(path)
            f = open(path, "rb")
        except OSError:
            self._send_plain(404)
            return
        with f:
            start, end = 0, size - 1
            status = 200
            rng = self.headers.get("Range")
            if rng and not opts.no_ranges:
                m = RANGE_RE.match(rng.strip())
                if not m:
                    self._send_plain(416)
                    return
                start = int(m.group(1))
                if m.group(2):
                    end = min(int(m.group(2)), size - 1)
                if start >= size and size > 0 or start > end + 1:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
            length = end - start + 1
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            if opts.trickle:
                f.seek(start)
                self.wfile.flush()
                for _ in range(length):
                    time.sleep(opts.trickle)
                    self.wfile.write(f.read(1))
                    self.wfile.flush()
                return
            if opts.drop_after is None and not opts.chunk_delay:
                # The kernel copies the file to the socket, as a real
                # server's static files go (an empty one has nothing to copy).
                if length > 0:
                    self.connection.sendfile(f, start, length)
                return
            f.seek(start)
            sent = 0
            while sent < length:
                piece = f.read(min(CHUNK, length - sent))
                if not piece:
                    break
                if opts.drop_after is not None and sent + len(piece) > opts.drop_after:
                    self.wfile.write(piece[: max(0, opts.drop_after - sent)])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(piece)
                sent += len(piece)
                if opts.chunk_delay:
                    self.wfile.flush()
                    time.sleep(opts.chunk_delay)

    def _send_endless(self, location=None):
        self.send_response(302 if location else 200)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        zeros = bytes(CHUNK)
        self.close_connection = True
        try:
            while True:
                self.wfile.write(zeros)
        except OSError:
            pass

    def _next_list_reply(self):
        replies = self.server.opts.list_reply.split(",")
        with self.server.log_lock:
            n = self.server.list_replies
            self.server.list_replies += 1
        return replies[min(n, len(replies) - 1)]

    def _send_list_reply(self, target):
        kind, _, arg = self._next_list_reply().partition(":")
        if kind == "file" and arg:
            target = self._content_path(arg)
        if kind == "file":
            if target is None or not os.path.isfile(target):
                self._send_plain(404)
                return
            with open(target, "rb") as f:
                self._send_plain(200, f.read())
            return
        self.close_connection = True
        if kind == "endless":
            self._send_endless()
            return
        if kind == "redirect-endless":
            self._send_endless(arg)
            return
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", arg)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "length":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", arg)
            self.end_headers()
            zeros = bytes(CHUNK)
            left = int(arg)
            try:
                while left > 0:
                    piece = zeros[: min(CHUNK, left)]
                    self.wfile.write(piece)
                    left -= len(piece)
            except OSError:
                pass
            return
        body = b""
        if target is not None and os.path.isfile(target):
            with open(target, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind == "cut":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: int(arg)])
            return
        # stall
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: int(arg)])
        self.wfile.flush()
        # Silent, the connection open, whatever the client does (its end of
        # sending tells nothing: it may still wait for the rest).
        time.sleep(STALL_SECONDS)

    def setup(self):
        super().setup()
        # The answer's head and body leave as written, as a real server's do
        # on a connection kept open (no wait for the client's delayed ACK).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle_one_request(self):
        # A client that went away mid-answer (a cancelled download) is no
        # error of the server's.
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        self._log("GET")
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if self.server.opts.endless and path == self.server.opts.endless:
            self._send_endless()
            return
        for rule in self.server.opts.redirect_endless:
            source, _, location = rule.partition("=")
            if path == source:
                self._send_endless(location)
                return
        for rule in self.server.opts.redirect:
            source, _, location = rule.partition("=")
            if path == source:
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        if path.startswith("/files/"):
            rel = path[len("/files/"):]
        elif path.startswith("/components/"):
            rel = path[1:]
        elif re.fullmatch(r"/rpc/[A-Za-z0-9_]+", path):
            rel = path[1:]
            self._log_rpc(path, url.query.encode("latin-1"))
        else:
            rel = path.lstrip("/")
        target = self._content_path(rel)
        if target is None or not os.path.isfile(target):
            page = self.server.opts.error_page
            self._send_plain(404, b"<p>not found</p>".ljust(page, b" ")[:page])
            return
        self._send_file(target)

    def do_POST(self):
        self._log("POST")
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
        path = urllib.parse.urlsplit(self.path).path
        rel = None
        if path == "/maemo/list_maps":
            rel = "map.lst"
        elif path == "/maemo/list_speakers":
            rel = "speaker.lst"
        elif path == "/maemo/component_files":
            guid = form.get("guid", [""])[0]
            if re.fullmatch(r"[A-Za-z0-9_.-]+", guid) and guid not in (".", ".."):
                rel = os.path.join("components", guid + ".ber")
        elif path.startswith("/rpc/") and re.fullmatch(r"/rpc/[A-Za-z0-9_]+", path):
            rel = os.path.join("rpc", path[len("/rpc/"):])
            self._log_rpc(path, body)
        target = self._content_path(rel) if rel else None
        if self.server.opts.list_reply and path in ("/maemo/list_maps", "/maemo/list_speakers",
                                                    "/maemo/component_files"):
            self._send_list_reply(target)
            return
        if target is None or not os.path.isfile(target):
            if path == "/rpc/event_logger":
                self._send_plain(200)
                return
            self._send_plain(404)
            return
        with open(target, "rb") as f:
            self._send_plain(200, f.read())


def main():
    ap = argparse.ArgumentParser(description="loopback update server")
    ap.add_argument("content", help="content folder")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--log")
    ap.add_argument("--rpc-log")
    ap.add_argument("--drop-after", type=int)
    ap.add_argument("--endless")
    ap.add_argument("--chunk-delay", type=float, default=0.0)
    ap.add_argument("--no-ranges", action="store_true")
    ap.add_argument("--error-page", type=int, default=0)
    ap.add_argument("--list-reply")
    ap.add_argument("--redirect", action="append", default=[])
    ap.add_argument("--redirect-endless", action="append", default=[])
    ap.add_argument("--trickle", type=float, default=0.0)
    opts = ap.parse_args()
    reply_re = r"file(:[\w.-]+)?|endless|redirect(-endless)?:[^\s,]+|(length|cut|stall):\d+"
    if opts.list_reply and not re.fullmatch("(%s)(,(%s))*" % (reply_re, reply_re), opts.list_reply):
        sys.exit("updatesim: --list-reply: a comma-separated list of file, file:NAME, endless, length:N, "
                 "redirect:URL, redirect-endless:URL, cut:N and stall:N")
    if opts.host not in ("localhost", "::1") and not re.fullmatch(r"127\.\d+\.\d+\.\d+", opts.host):
        sys.exit("updatesim: loopback addresses only")
    if not os.path.isdir(opts.content):
        sys.exit("updatesim: no content folder %s" % opts.content)
    server = ThreadingHTTPServer((opts.host, opts.port), Handler)
    server.daemon_threads = True
    server.opts = opts
    server.log_lock = threading.Lock()
    server.list_replies = 0
    if opts.port_file:
        tmp = opts.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % server.server_address[1])
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, opts.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
