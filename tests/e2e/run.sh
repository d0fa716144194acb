#!/usr/bin/env bash
# Runs one end-to-end test module under its own X server and its own D-Bus session, with a
# scratch folder as HOME that is removed afterwards.
#
# Usage: run.sh <module> [more unittest arguments]     e.g. run.sh test_window
# The programs under test come in environment variables (see CMakeLists.txt).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in xvfb-run xauth dbus-run-session xdotool xwininfo xprop xev import identify gdbus stdbuf xclip python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "run.sh: '$tool' is missing; scripts/install-deps installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quz-e2e.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QUZ_E2E_SCRATCH=$scratch
export HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$HOME/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PYTHONDONTWRITEBYTECODE=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The accessibility tests use the distribution's Python bindings (python3-gi), which belong to
# the system's interpreter; a python3 found earlier on PATH may not see them.
python=python3
if ! python3 -c 'import gi' 2>/dev/null && [ -x /usr/bin/python3 ]; then
  python=/usr/bin/python3
fi

cd "$here"
# -a looks for a free display from -n on; a random start keeps parallel runs apart.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- "$python" -m unittest -v "$@"
