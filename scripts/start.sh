#!/usr/bin/env bash
# Sets up, builds and starts the editor.
#   --web   serves the web edition (build/web/) on http://127.0.0.1:8080 instead
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ "${1:-}" = "--web" ]; then
  exec node tools/web_server.mjs --port "${QUILLBAR_WEB_PORT:-8080}"
fi
if [ ! -x build/host/quillbar ]; then
  echo "Built the engine and quillbar-cli; the desktop window is not built yet." >&2
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the editor on a virtual display (Xvfb)." >&2
  exec xvfb-run -a -s "-screen 0 1400x1000x24" build/host/quillbar
fi
exec build/host/quillbar
