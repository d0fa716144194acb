#!/usr/bin/env bash
# Runs the bridge benchmark under its own X server and D-Bus session, with scratch homes.
#
# Usage: run.sh --ours <program packing web/> --bare <bench_bridge_bare> --page <web folder>
#               [--calls N] [--rounds N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in xvfb-run xauth dbus-run-session python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "run.sh: '$tool' is missing; scripts/install-deps installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quz-bench-bridge.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QUZ_BENCH_SCRATCH=$scratch HOME=$scratch
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- python3 "$here/driver.py" "$@"
