#!/usr/bin/env bash
# Measures typing on long scores in the real window (under its own Xvfb) and in headless
# Chromium, and prints the figures as markdown. Not part of the tests: figures depend on
# the machine and its load, so they are recorded, never checked.
#
#   scripts/measure-typing.sh [--app PATH] [--cli PATH] [--assets DIR] [--out DIR] [--sizes 17,257,1000]
#                             [--env NAME=VALUE]... [--no-window] [--no-chromium] [--build]
#                             [--no-typing] [--no-burst] [--keys-x]
#
# --app     the quillbar program (default build-perf/host/quillbar; it carries its page)
# --cli     quillbar-cli, which writes the document for the opening figure (default build-perf/quillbar-cli)
# --assets  the built page the browser run serves (default assets/)
# --env     extra environment for the window, e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1
# --build   first builds the program into build-perf (the page must already be built)
# --no-typing, --no-burst  leave out the window's idle/memory run (1000 keys) or its ten-key run
# --keys-x  also times keys sent through X until the window's pixels settle (measure_keys_x.py;
#           its table goes to keys-x.txt, its figures to keys-x.json)
set -euo pipefail
cd "$(dirname "$0")/.."
app=build-perf/host/quillbar
cli=build-perf/quillbar-cli
assets=assets
out=$(mktemp -d /tmp/quillbar-typing-XXXXXX)
sizes=17,257,1000
label=window
window=1 chromium=1 build=0 keysx=0
envs=()
skips=()
while [ $# -gt 0 ]; do
  case "$1" in
    --app) app=$2; shift ;;
    --cli) cli=$2; shift ;;
    --assets) assets=$2; shift ;;
    --out) out=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --label) label=$2; shift ;;
    --env) envs+=(--env "$2"); shift ;;
    --no-window) window=0 ;;
    --no-chromium) chromium=0 ;;
    --build) build=1 ;;
    --no-typing) skips+=(--skip-typing) ;;
    --no-burst) skips+=(--skip-burst) ;;
    --keys-x) keysx=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$out"
if [ "$build" = 1 ]; then
  cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-perf -j2 --target quillbar quillbar-cli
fi
files=()
if [ "$window" = 1 ]; then
  python3 tools/measure/measure_window.py --app "$app" --cli "$cli" --label "$label" --sizes "$sizes" "${envs[@]}" "${skips[@]}" > "$out/window.json"
  files+=("$out/window.json")
fi
if [ "$chromium" = 1 ]; then
  python3 tools/measure/typing_scripts.py "$sizes" > "$out/scripts.json"
  node tools/measure/measure_chromium.mjs --assets "$assets" --scripts "$out/scripts.json" > "$out/chromium.json"
  files+=("$out/chromium.json")
fi
if [ "$keysx" = 1 ]; then
  python3 tools/measure/measure_keys_x.py --app "$app" --cli "$cli" --sizes "$sizes" "${envs[@]}" \
    > "$out/keys-x.json" 2> "$out/keys-x.txt"
fi
python3 tools/measure/report.py "${files[@]}" | tee "$out/report.md"
echo "(figures in $out)" >&2
