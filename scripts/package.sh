#!/usr/bin/env bash
# Builds a release of the program (no tests, no benchmarks) and packs it as a Debian
# package from the install rules: build-release/quillbar_VERSION_amd64.deb (programs,
# desktop entry, icon, file types, AppStream data, manual pages, copyright, changelog).
# The release folder is kept between runs, so a second package builds only what changed.
# Works from any copy of the tree: every path is taken from where this script lies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -x scripts/build-wasm.sh ]; then bash scripts/build-wasm.sh; fi
node tools/build-page.mjs
out=build-release
# A folder configured from another copy of the tree cannot be reused: start it afresh.
if [ -f "$out/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$out/CMakeCache.txt"; then
  rm -rf "$out"
fi
# Debian's hardening flags (fortified functions, stack protector, read-only relocations
# bound at start), as a package built by Debian's own tools would have them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLBAR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$out" -j "$(nproc)"
rm -f "$out"/quillbar_*.deb
cpack --config "$out/CPackConfig.cmake" -B "$out"
ls "$out"/quillbar_*.deb
