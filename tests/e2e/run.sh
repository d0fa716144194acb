#!/usr/bin/env bash
# Runs one end-to-end test module under its own X server and its own D-Bus session, with a
# scratch folder as HOME that is removed afterwards.
#
# Usage: run.sh <module> [more unittest arguments]     e.g. run.sh test_window
# The programs under test come in environment variables (see CMakeLists.txt). A module that
# listens on the test pages' fixed loopback ports runs with QUZ_E2E_FIXED_PORTS=1: it then waits
# until no other such run on this machine holds them, whichever build or ctest started it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in Xvfb dbus-run-session xdotool xwininfo xprop xev import identify gdbus stdbuf xclip flock python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "run.sh: '$tool' is missing; scripts/install-deps installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quz-e2e.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

if [ "${QUZ_E2E_FIXED_PORTS:-0}" = 1 ]; then
  exec 9>"${TMPDIR:-/tmp}/quz-e2e-fixed-ports.lock"
  flock 9  # released when this script ends; the programs below do not inherit it
fi

export QUZ_E2E_SCRATCH=$scratch
export HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$HOME/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PYTHONDONTWRITEBYTECODE=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Xvfb takes a free display itself and writes its number once it accepts clients; probing for
# a free number instead can pick the one another run is starting a server on at that moment.
# It keeps running as it is when its last client leaves (-noreset): a server that resets then
# refuses the next client for a moment, and a program starting in that moment finds no display.
mkfifo "$scratch/display"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$scratch/display" 9>&- >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
if ! read -r -t 30 number <"$scratch/display"; then
  echo "run.sh: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number

# The accessibility tests use the distribution's Python bindings (python3-gi), which belong to
# the system's interpreter; a python3 found earlier on PATH may not see them.
python=python3
if ! python3 -c 'import gi' 2>/dev/null && [ -x /usr/bin/python3 ]; then
  python=/usr/bin/python3
fi

cd "$here"
status=0
dbus-run-session -- "$python" -m unittest -v "$@" 9>&- || status=$?
if [ "$status" != 0 ] && [ -s "$scratch/xvfb.log" ]; then
  echo "run.sh: the X server's log:" >&2
  cat "$scratch/xvfb.log" >&2
fi
exit "$status"
