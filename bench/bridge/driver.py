"""Bridge benchmark: the round trip of a plug-in command through our program's command bridge,
the trust decision (the calling document's token) and the permission check included, against
a bare script-message round trip in the same WebKitGTK.

Both programs show the page in web/ and stay up for the whole run. The page connects to this
driver over a WebSocket; on each request it makes a round of sequential, awaited calls,
`plugin:app|version` in ours and a post to a handler that answers at once in the bare
program, times the round with performance.now() and reports it. Rounds alternate between the
two programs (after one unmeasured warm-up round each), so both see the same machine.

Run it through run.sh, which provides the X server and the D-Bus session.
"""

import argparse
import base64
import hashlib
import json
import os
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PORT = 47820  # web/main.js
TIMEOUT = 60.0
GOAL = 1.2


class Page:
    """One page's WebSocket: JSON text messages, both ways."""

    GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

    def __init__(self, sock):
        self.sock = sock
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = sock.recv(4096)
            if not chunk:
                raise RuntimeError("the page closed its socket during the handshake")
            request += chunk
        key = next(line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
                   if line.lower().startswith(b"sec-websocket-key:"))
        accept = base64.b64encode(hashlib.sha1(key + self.GUID).digest())
        sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the page closed its socket")
            data += chunk
        return data

    def receive(self):
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else b"\0\0\0\0"
            payload = bytes(byte ^ mask[i % 4] for i, byte in enumerate(self._read(length)))
            if first & 0x0F == 0x1:
                return json.loads(payload)
            if first & 0x0F == 0x8:
                raise RuntimeError("the page closed its socket")

    def send(self, message):
        payload = json.dumps(message).encode()
        header = bytes([0x81, len(payload)]) if len(payload) < 126 else \
            bytes([0x81, 126]) + struct.pack(">H", len(payload))
        self.sock.sendall(header + payload)


def start(command, home, log):
    env = dict(os.environ, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
               NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", GDK_BACKEND="x11")
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True)


def stop(popen):
    try:
        popen.send_signal(signal.SIGTERM)
        popen.wait(10)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(popen.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    popen.wait()


def connect(listener, popens):
    """{"ours": Page, "bare": Page} once both pages have said hello."""
    pages = {}
    deadline = time.monotonic() + TIMEOUT
    while len(pages) < len(popens):
        ended = [name for name, p in popens.items() if p.poll() is not None]
        if ended or time.monotonic() > deadline:
            raise RuntimeError(f"no page from {sorted(set(popens) - set(pages))}"
                               + (f"; ended: {ended}" if ended else ""))
        listener.settimeout(0.5)
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            continue
        sock.settimeout(TIMEOUT)
        page = Page(sock)
        hello = page.receive()
        if hello.get("bridge") not in popens or hello["bridge"] in pages:
            raise RuntimeError(f"unexpected page: {hello}")
        pages[hello["bridge"]] = page
    return pages


def run_round(page, seq, calls):
    page.send({"op": "round", "seq": seq, "calls": calls})
    answer = page.receive()
    if answer.get("seq") != seq or "error" in answer:
        raise RuntimeError(f"round {seq} failed: {answer}")
    return answer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="our program, packing web/ of this folder")
    parser.add_argument("--bare", required=True, help="bench_bridge_bare")
    parser.add_argument("--page", required=True, help="the page folder the bare program serves")
    parser.add_argument("--calls", type=int, default=2000, help="sequential calls in one round")
    parser.add_argument("--rounds", type=int, default=15, help="measured rounds of each program")
    args = parser.parse_args()

    scratch = os.environ.get("QUZ_BENCH_SCRATCH") or tempfile.mkdtemp(prefix="quz-bench-")
    commands = {"ours": [args.ours], "bare": [args.bare, args.page]}
    listener = socket.create_server(("127.0.0.1", PORT))
    popens = {}
    per_call = {name: [] for name in commands}
    with open(os.path.join(scratch, "programs.log"), "ab") as log:
        try:
            for name, command in commands.items():
                popens[name] = start(command, tempfile.mkdtemp(prefix=f"home-{name}-", dir=scratch), log)
            pages = connect(listener, popens)
            seq = 0
            answers = {}
            for name in commands:  # warm-up: the code paths, the JIT
                seq += 1
                answers[name] = run_round(pages[name], seq, args.calls)["last"]
            for round_ in range(args.rounds):
                for name in (("ours", "bare") if round_ % 2 == 0 else ("bare", "ours")):
                    seq += 1
                    per_call[name].append(run_round(pages[name], seq, args.calls)["ms"] * 1000 / args.calls)
        finally:
            for popen in popens.values():
                stop(popen)
            listener.close()

    print(f"bridge round trip, {args.calls} sequential awaited calls a round, {args.rounds} rounds each, alternating")
    print(f"  ours: plugin:app|version through the command bridge, answered {answers['ours']!r}")
    print(f"  bare: a script message answered at once by its handler, answered {answers['bare']!r}")
    for name in commands:
        runs = " ".join(f"{t:.1f}" for t in per_call[name])
        print(f"  {name:4}  median {statistics.median(per_call[name]):7.1f} us a call   rounds: {runs}")
    ratio = statistics.median(per_call["ours"]) / statistics.median(per_call["bare"])
    # Each round of ours ran right before or after one of bare: under a changing load, the
    # ratios of these pairs are steadier than the ratio of the medians.
    paired = statistics.median(o / b for o, b in zip(per_call["ours"], per_call["bare"]))
    print(f"  ratio ours/bare {ratio:.3f} of the medians  (goal: at most {GOAL:.2f})"
          f"{'' if ratio <= GOAL else '  ABOVE GOAL'}")
    print(f"                  {paired:.3f} median of the paired rounds, "
          f"{min(per_call['ours']) / min(per_call['bare']):.3f} of the fastest rounds")
    print(f"RESULT bridge_round_trip: {ratio:.3f} (command round trip, token check included / bare script "
          f"message; goal <= {GOAL:.2f})", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
