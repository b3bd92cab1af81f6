#!/usr/bin/env bash
# Builds the program and packs it as a Debian package from the install rules:
# build/quillbar_VERSION_amd64.deb (program, quillbar-cli, desktop entry, icon, file types).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
rm -f build/quillbar_*.deb
cpack --config build/CPackConfig.cmake -B build
ls build/quillbar_*.deb
