#!/usr/bin/env bash
# Runs a benchmark driver under its own X server and D-Bus session, with a scratch home.
#
# Usage: session.sh <driver.py> [driver arguments]
set -euo pipefail

driver=$1
shift
for tool in xvfb-run xauth dbus-run-session python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "session.sh: '$tool' is missing; scripts/install-deps installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quz-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QUZ_BENCH_SCRATCH=$scratch HOME=$scratch
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- python3 "$driver" "$@"
