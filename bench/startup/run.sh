#!/usr/bin/env bash
# The start-up benchmark under its own X server and D-Bus session.
#
# Usage: run.sh --ours <program packing web/> --bare <bench_bare_webkit> --page <web folder> [--rounds N]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/../session.sh" "$here/driver.py" "$@"
