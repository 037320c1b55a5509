#!/usr/bin/env bash
# Installs what Vexa Norvane needs, builds it and opens its window. Without a display the
# program is started under a virtual X server (xvfb-run), which this script says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
program="$root/build/window/norvane"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "No display found: starting Vexa Norvane under xvfb-run (a virtual X server); close it with Ctrl-C."
exec xvfb-run -a -s '-screen 0 1280x800x24' "$program" "$@"
