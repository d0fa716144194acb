"""A local HTTPS release server for the update tests, with a test CA made when it starts.

The CA and the server's certificate (for 127.0.0.1 and localhost) are made with the openssl
tool in a fresh folder; a client trusts them through SSL_CERT_FILE=server.ca_file. The server
listens on 127.0.0.1 (an unused port unless one is given) and answers each path with the route
set for it, 404 otherwise. Every response closes its connection.

    with ReleaseServer() as server:
        env = {**os.environ, "SSL_CERT_FILE": server.ca_file}
        server.route("/api/updates/linux/1.4.5", json=release_document(
            "1.5.0", server.url("/pkg"), signature_text, notes="fixes", pub_date="2026-03-05T09:07:02.5+08:00"))
        server.route("/none", status=204)                    # no update
        server.route("/down", status=500, body=b"oops")       # an error status
        server.route("/pkg", body=package_bytes)             # with Content-Length
        server.route("/pkg", file=path)                      # the same, streamed from a file
        server.route("/pkg", body=data, length=False)        # no Content-Length: the close ends it
        server.route("/pkg", body=data, declare=len(data) + 100)   # claims more, sends less, closes
        server.route("/pkg", body=data, break_after=1000)    # breaks the connection off after 1000 bytes
        server.route("/old", redirect=server.url("/pkg"))    # 302 to that address (https or http)
        server.route("/stall", stall=True)                   # headers (no length), then nothing until closed
        server.requests                                      # [Request(method, path, headers)]

route() keywords: status (default 200; 302 with redirect), body (bytes or text), json (any
JSON value, sent as application/json), file, content_type (default application/octet-stream),
headers (a dict of more headers), length, declare, break_after, redirect, stall. A later route()
for a path replaces the earlier one; clear_requests() empties the log.

Signing with the minisign tool: make_key(folder) -> (public key file, secret key
file); sign(path, secret_key, legacy=False, trusted_comment=None) -> the signature file's text;
pubkey_setting(public_key_file) -> the updater's "pubkey" setting (Base64 of the whole file).

Run as a program (`python3 release_server.py [folder]`) it serves for a test written in
another language: it prints {"port": ..., "ca_file": ...} as one line, then reads one JSON
command per line on standard input and answers each with one JSON line:
    {"route": "/path", ...route() keywords; body as text}   -> {"ok": true}
    {"requests": true}                                      -> [{"method", "path", "headers"}]
    {"clear_requests": true}                                -> {"ok": true}
It stops at the end of its input.
"""

import base64
import collections
import http.server
import json as jsonlib
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

Request = collections.namedtuple("Request", "method path headers")


def _run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_test_ca(folder):
    """Writes ca.pem, server.pem and server.key into folder; returns their paths."""
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _run(["openssl", "req", "-x509", "-new", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
          "-subj", "/CN=Release test CA", "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder)
    _run(["openssl", "req", "-new", *curve, "-keyout", "server.key", "-out", "server.csr",
          "-subj", "/CN=localhost"], folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    _run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
          "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "3",
          "-extfile", "server.ext", "-out", "server.pem"], folder)
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


def release_document(version, url, signature, notes=None, pub_date=None):
    """The release document for a package at url whose minisign signature file is signature."""
    doc = {"version": version, "url": url, "signature": signature}
    if notes is not None:
        doc["notes"] = notes
    if pub_date is not None:
        doc["pub_date"] = pub_date
    return doc


def make_key(folder):
    """A new minisign key pair without a password: (public key file, secret key file)."""
    pub, sec = os.path.join(folder, "minisign.pub"), os.path.join(folder, "minisign.key")
    _run(["minisign", "-G", "-f", "-W", "-p", pub, "-s", sec], folder)
    return pub, sec


def sign(path, secret_key, legacy=False, trusted_comment=None):
    """Signs path with minisign (pre-hashed, or the legacy plain form); the signature text."""
    sig = path + ".minisig"
    args = ["minisign", "-S", "-s", secret_key, "-m", path, "-x", sig]
    if legacy:
        args.append("-l")
    if trusted_comment is not None:
        args += ["-t", trusted_comment]
    _run(args, os.path.dirname(os.path.abspath(path)))
    with open(sig) as f:
        return f.read()


def pubkey_setting(public_key_file):
    """The updater's "pubkey" setting: Base64 of the whole public-key file."""
    with open(public_key_file, "rb") as f:
        return base64.b64encode(f.read()).decode()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.request.settimeout(60)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        self._broken = False
        super().setup()

    def finish(self):
        try:
            if not self._broken:
                self.wfile.flush()
                self.connection.unwrap()  # a clean TLS close: close_notify
        except (OSError, ValueError):
            pass
        try:
            super().finish()
        except (OSError, ValueError):
            pass
        self.connection.close()

    def log_message(self, format, *args):  # quiet: tests read server.requests instead
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.server.log(Request(self.command, self.path, {k.lower(): v for k, v in self.headers.items()}))
        self.close_connection = True
        route = self.server.routes.get(path)
        if route is None:
            route = {"status": 404, "body": b"not found", "content_type": "text/plain"}
        status = route.get("status", 302 if "redirect" in route else 200)
        body = route.get("body", b"")
        if isinstance(body, str):
            body = body.encode()
        content_type = route.get("content_type", "application/octet-stream")
        if "json" in route:
            body, content_type = jsonlib.dumps(route["json"]).encode(), "application/json"
        size = os.path.getsize(route["file"]) if "file" in route else len(body)

        self.send_response(status)
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        if status != 204:
            self.send_header("Content-Type", content_type)
            if "declare" in route or (route.get("length", True) and not route.get("stall")):
                self.send_header("Content-Length", str(route.get("declare", size)))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        if status == 204 or self.command == "HEAD":
            return
        if route.get("stall"):
            self.wfile.flush()
            self.server.stopping.wait(120)
            return

        limit = route.get("break_after")
        sent = 0
        for chunk in self._chunks(route, body):
            if limit is not None and sent + len(chunk) >= limit:
                self.wfile.write(chunk[:limit - sent])
                self.wfile.flush()
                self._reset()
                return
            self.wfile.write(chunk)
            sent += len(chunk)

    do_HEAD = do_GET

    @staticmethod
    def _chunks(route, body):
        if "file" not in route:
            yield body
            return
        with open(route["file"], "rb") as f:
            while chunk := f.read(1 << 20):
                yield chunk

    def _reset(self):
        """Ends the connection in the middle: the TCP connection closes without a TLS close."""
        self._broken = True
        self.connection.shutdown(socket.SHUT_RDWR)


class ReleaseServer(http.server.ThreadingHTTPServer):
    """The HTTPS server; see the module's text. Use it as a context manager, or call close()."""

    daemon_threads = True

    def __init__(self, port=0, folder=None):
        self._own_folder = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="release-server-")
        self.ca_file, cert, key = make_test_ca(self.folder)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        self.routes = {}
        self._requests = []
        self._lock = threading.Lock()
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", port), _Handler)
        self.port = self.server_address[1]
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path, host="127.0.0.1"):
        return f"https://{host}:{self.port}{path}"

    def route(self, path, **answer):
        allowed = {"status", "body", "json", "file", "content_type", "headers", "length", "declare",
                   "break_after", "redirect", "stall"}
        unknown = set(answer) - allowed
        if unknown:
            raise TypeError(f"unknown route keywords: {sorted(unknown)}")
        with self._lock:
            self.routes[path] = answer

    def log(self, request):
        with self._lock:
            self._requests.append(request)

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    def clear_requests(self):
        with self._lock:
            self._requests.clear()

    def handle_error(self, request, client_address):
        pass  # a client that gave up (or refused the certificate) is the test's business

    def close(self):
        self.stopping.set()
        self.shutdown()
        self.server_close()
        if self._own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _serve_commands(folder):
    with ReleaseServer(folder=folder) as server:
        print(jsonlib.dumps({"port": server.port, "ca_file": server.ca_file}), flush=True)
        for line in sys.stdin:
            if not line.strip():
                continue
            command = jsonlib.loads(line)
            if "route" in command:
                path = command.pop("route")
                server.route(path, **command)
                answer = {"ok": True}
            elif "requests" in command:
                answer = [r._asdict() for r in server.requests]
            elif "clear_requests" in command:
                server.clear_requests()
                answer = {"ok": True}
            else:
                answer = {"error": f"unknown command {line.strip()}"}
            print(jsonlib.dumps(answer), flush=True)


if __name__ == "__main__":
    _serve_commands(sys.argv[1] if len(sys.argv) > 1 else None)
