#!/usr/bin/python3
"""A small HTTP server for the HTTP bridge's tests, on 127.0.0.1 and a port of its own (it
prints the port first): it serves the files of a folder with an ETag and answers 304 to a
request that names it, and has paths that misbehave as servers do. Every request is logged to
standard output as one line: method, path, If-None-Match, status.

  /<file>          the file, ETag its digest, Last-Modified its time
  /redirect/N/<p>  N redirects, then /<p>
  /to-http/<p>     a redirect to http://127.0.0.1:<port>/<p> (from https, refused by a client)
  /slow            a response that takes 30 s
  /endless         a body that never ends
  /fail            500

  usage: http_server.py FOLDER [--tls CERT KEY]
"""

import email.utils
import hashlib
import http.server
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."
    port = 0

    def log_message(self, *args):
        pass

    def answer(self, status):
        print(f"{self.command} {self.path} {self.headers.get('If-None-Match', '-')} {status}",
              flush=True)

    def do_GET(self):
        path = self.path
        if path.startswith("/redirect/"):
            _, _, count, rest = path.split("/", 3)
            target = f"/redirect/{int(count) - 1}/{rest}" if int(count) > 1 else "/" + rest
            return self.redirect(target)
        if path.startswith("/to-http/"):
            return self.redirect(f"http://127.0.0.1:{self.port}/" + path[len("/to-http/"):])
        if path == "/slow":
            self.answer(200)
            time.sleep(30)
            return
        if path == "/endless":
            self.answer(200)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"\0" * 65536)
            except (BrokenPipeError, ConnectionResetError):
                return
        if path == "/fail":
            self.answer(500)
            self.send_error(500)
            return
        name = os.path.join(self.folder, os.path.basename(path))
        try:
            with open(name, "rb") as file:
                body = file.read()
        except OSError:
            self.answer(404)
            self.send_error(404)
            return
        etag = '"' + hashlib.sha256(body).hexdigest()[:16] + '"'
        if self.headers.get("If-None-Match") == etag:
            self.answer(304)
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            return
        self.answer(200)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified",
                         email.utils.formatdate(os.path.getmtime(name), usegmt=True))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, target):
        self.answer(302)
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    Handler.folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    Handler.port = server.server_address[1]
    if len(sys.argv) == 5 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(Handler.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
