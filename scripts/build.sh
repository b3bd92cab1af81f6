#!/usr/bin/env bash
# Builds every side of the program: the WebAssembly engine, the page, then the
# native targets (engine, tests, benchmarks, quillbar-cli, and the host, which
# packs the built page into its content table).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -x scripts/build-wasm.sh ]; then bash scripts/build-wasm.sh; fi
if [ -f tools/build-page.mjs ] && [ -d node_modules ]; then node tools/build-page.mjs; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
