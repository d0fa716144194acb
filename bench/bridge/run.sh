#!/usr/bin/env bash
# The bridge benchmark under its own X server and D-Bus session.
#
# Usage: run.sh --ours <program packing web/> --bare <bench_bridge_bare> --page <web folder>
#               [--calls N] [--rounds N]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/../session.sh" "$here/driver.py" "$@"
