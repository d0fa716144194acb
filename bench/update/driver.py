"""Update benchmark: downloading, verifying and installing a 64 MiB package from a local HTTPS
release server (after the check that finds it, which is not timed), against `curl` saving the
same file plus `minisign -V` on it, and the peak memory growth of the process meanwhile.

The install flushes the package to the disk before it replaces the program (nothing is ever
half installed); curl does not, so a second ratio adds `sync` of the saved file to the tools.

Usage: driver.py --ours <vantle_bench_update> [--mib 64] [--rounds 5]

The package is a program file (the tool's own ELF header, then random bytes up to the size),
signed with minisign's default, pre-hashed form. Every round installs over a fresh copy of a
program file; the two sides alternate, and each result is the median of its rounds.
"""

import argparse
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import release_server as rs  # noqa: E402

ENDPOINT = "/api/updates/linux/1.4.5"
PACKAGE = "/packages/next"


def make_package(path, mib, program):
    with open(program, "rb") as f:
        head = f.read()
    with open(path, "wb") as out:
        out.write(head)
        left = mib * 1024 * 1024 - len(head)
        while left > 0:
            chunk = os.urandom(min(left, 1 << 20))
            out.write(chunk)
            left -= len(chunk)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for tool in ("curl", "minisign", "openssl"):
        if not shutil.which(tool):
            sys.exit(f"driver.py: {tool} is missing; scripts/install-deps installs it")

    work = tempfile.mkdtemp(prefix="quz-bench-update-")
    try:
        pub, sec = rs.make_key(work)
        package = os.path.join(work, "package")
        make_package(package, args.mib, args.ours)
        signature = rs.sign(package, sec)
        if base64.b64decode(signature.splitlines()[1])[:2] != b"ED":
            sys.exit("driver.py: the signature is not the pre-hashed form")
        with rs.ReleaseServer() as server:
            server.route(ENDPOINT, json=rs.release_document("1.5.0", server.url(PACKAGE), signature))
            server.route(PACKAGE, file=package)
            env = dict(os.environ, SSL_CERT_FILE=server.ca_file)
            ours, baseline, durable, growth = [], [], [], []
            for round_ in range(args.rounds + 1):  # the first round warms the page cache up
                target_dir = tempfile.mkdtemp(prefix="program-", dir=work)
                target = os.path.join(target_dir, "quz_assistant")
                shutil.copy2(args.ours, target)
                run = subprocess.run([args.ours, server.url(ENDPOINT), rs.pubkey_setting(pub), target],
                                     env=env, capture_output=True, text=True, timeout=600)
                if run.returncode != 0:
                    sys.exit(f"driver.py: the update failed: {run.stderr.strip()}")
                result = json.loads(run.stdout)
                if result["bytes"] != os.path.getsize(package):
                    sys.exit("driver.py: the update received the wrong number of bytes")
                with open(target, "rb") as a, open(package, "rb") as b:
                    if a.read() != b.read():
                        sys.exit("driver.py: the installed file is not the package")

                saved = os.path.join(target_dir, "saved")
                start = time.perf_counter()
                subprocess.run(["curl", "-sSf", "--cacert", server.ca_file, "-o", saved, server.url(PACKAGE)],
                               check=True, timeout=600)
                subprocess.run(["minisign", "-Vq", "-p", pub, "-m", saved, "-x", package + ".minisig"],
                               check=True, timeout=600)
                elapsed = time.perf_counter() - start
                # what the install does and the tools do not: the file reaches the disk
                subprocess.run(["sync", saved], check=True, timeout=600)
                durable_elapsed = time.perf_counter() - start
                shutil.rmtree(target_dir)
                if round_ == 0:
                    continue
                ours.append(result["seconds"])
                baseline.append(elapsed)
                durable.append(durable_elapsed)
                growth.append((result["peak_kib"] - result["rss_before_kib"]) / 1024)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    ratio = statistics.median(ours) / statistics.median(baseline)
    print(f"update install: ours {statistics.median(ours):.3f} s, curl + minisign -V "
          f"{statistics.median(baseline):.3f} s (medians of {args.rounds})")
    print(f"RESULT update_install_time: {ratio:.3f} (download, verification and install of a "
          f"{args.mib} MiB pre-hashed package / curl saving it + minisign -V; goal <= 1.10)")
    print(f"RESULT update_install_time_durable: {statistics.median(ours) / statistics.median(durable):.3f} "
          f"(the same / curl + minisign -V + sync of the saved file, since the install flushes the package "
          f"to the disk before it renames it; no goal of its own)")
    print(f"RESULT update_install_memory: {max(growth):.1f} MiB (largest peak resident growth of the process "
          f"during the install; goal < 16)")


if __name__ == "__main__":
    main()
