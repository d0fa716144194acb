"""Start-up benchmark: time from process start to the entry page's load event, and peak memory,
of our program against a bare WebKitGTK program that shows the same page files.

Both programs show the page in web/, whose load handler opens a WebSocket to this driver; the
moment the driver receives that upgrade request is the end of the start. Rounds alternate
between the two programs; each program keeps one HOME over its rounds (after an unmeasured
warm-up round), as a user's does between starts. Peak memory is the sum of VmHWM over the
program and every process below it (WebKit's web and network processes), read at the load event.

Run it through run.sh, which provides the X server and the D-Bus session.
"""

import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

LOAD_PORT = 47819  # web/main.js
TIMEOUT = 60.0


def children(pid):
    """pid and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", "rb") as f:
                    text = f.read().decode(errors="replace")
                parents.setdefault(int(text[text.rindex(")") + 2:].split()[1]), []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(parents.get(p, []))
    return found


def peak_kib(pid):
    """{process name: VmHWM in KiB} over pid and its descendants."""
    peaks = {}
    for p in children(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            name = fields["Name"].strip()
            peaks[name] = peaks.get(name, 0) + int(fields.get("VmHWM", "0 kB").split()[0])
        except (OSError, KeyError, ValueError):
            pass
    return peaks


def stop(popen):
    """SIGTERM to the program alone, so its web processes wind down as they do at a quit; then
    kills whatever of its process group is left."""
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


def wait_for_load(listener, popen, deadline):
    """Seconds until the page's WebSocket upgrade request arrives."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or popen.poll() is not None:
            raise RuntimeError(f"no load event (program status {popen.poll()})")
        listener.settimeout(min(left, 0.5))
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        with conn:
            conn.settimeout(max(0.1, deadline - time.monotonic()))
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                request += chunk
            if b"upgrade: websocket" in request.lower():
                return time.monotonic()


def one_start(command, home, listener, log):
    env = dict(os.environ, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
               NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", GDK_BACKEND="x11")
    started = time.monotonic()
    popen = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             start_new_session=True)
    try:
        loaded = wait_for_load(listener, popen, started + TIMEOUT)
        return loaded - started, peak_kib(popen.pid)
    finally:
        stop(popen)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="our program, packing the benchmark page")
    parser.add_argument("--bare", required=True, help="bench_bare_webkit")
    parser.add_argument("--page", required=True, help="the page folder the bare program serves")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    scratch = os.environ.get("QUZ_BENCH_SCRATCH") or tempfile.mkdtemp(prefix="quz-bench-")
    programs = {"ours": [args.ours], "bare": [args.bare, args.page]}
    homes = {name: tempfile.mkdtemp(prefix=f"home-{name}-", dir=scratch) for name in programs}
    listener = socket.create_server(("127.0.0.1", LOAD_PORT))
    times = {name: [] for name in programs}
    peaks = {name: [] for name in programs}
    with open(os.path.join(scratch, "programs.log"), "ab") as log:
        for name, command in programs.items():  # warm-up: caches, the data folder
            one_start(command, homes[name], listener, log)
        for round_ in range(args.rounds):
            order = ("ours", "bare") if round_ % 2 == 0 else ("bare", "ours")
            for name in order:
                seconds, peak = one_start(programs[name], homes[name], listener, log)
                times[name].append(seconds)
                peaks[name].append(peak)

    def total(peak):
        return sum(peak.values())

    print(f"start-up to the page's load event, {args.rounds} rounds each, alternating")
    for name in programs:
        runs = " ".join(f"{t * 1000:.0f}" for t in times[name])
        print(f"  {name:4}  median {statistics.median(times[name]) * 1000:7.1f} ms   runs: {runs}")
    ratio = statistics.median(times["ours"]) / statistics.median(times["bare"])
    print(f"  ratio ours/bare {ratio:.3f} of the medians, {min(times['ours']) / min(times['bare']):.3f} of the "
          f"fastest runs  (goal: at most 1.10){'' if ratio <= 1.10 else '  ABOVE GOAL'}")
    print("peak memory at the load event (sum of VmHWM over the process tree)")
    for name in programs:
        median_peak = statistics.median(total(p) for p in peaks[name])
        last = peaks[name][-1]
        parts = ", ".join(f"{proc} {kib / 1024:.1f}" for proc, kib in sorted(last.items()))
        print(f"  {name:4}  median {median_peak / 1024:7.1f} MiB   last run by process (MiB): {parts}")
    mem_ratio = statistics.median(total(p) for p in peaks["ours"]) / statistics.median(total(p) for p in peaks["bare"])
    print(f"  ratio ours/bare {mem_ratio:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
