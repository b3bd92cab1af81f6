#!/usr/bin/env bash
# Builds the engine to WebAssembly with Debian's emscripten, from the same
# sources as the native engine library:
#   build/wasm/quillbar-engine.mjs + .wasm   ES module for the page
#   build/wasm/quillbar-engine.cjs           CommonJS for node checks (wasm inlined,
#                                            so it cannot clash with the page's .wasm)
# The build runs through a generated ninja file, so an unchanged tree costs
# a fraction of a second and a changed file recompiles only what depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if ! command -v em++ >/dev/null 2>&1; then
  echo "build-wasm: em++ not found (install the emscripten package)" >&2
  exit 1
fi
export NODE_PATH=/usr/share/nodejs

out=build/wasm
obj=build/wasm-obj
inc=build/wasm-include
mkdir -p "$out" "$obj" "$inc"
# Only the JSON headers, never all of /usr/include.
if [ ! -d "$inc/nlohmann" ] || [ /usr/include/nlohmann/json.hpp -nt "$inc/nlohmann/json.hpp" ]; then
  rm -rf "$inc/nlohmann"
  cp -r /usr/include/nlohmann "$inc/nlohmann"
fi

mapfile -t sources < <(grep -v '^#' core/sources.txt; echo tools/wasm/bindings.cpp)

cflags="-std=c++20 -O2 -I$root -I$root/$inc -Wall -Wextra"
lflags="-O2 --bind -sALLOW_MEMORY_GROWTH=1 -sMODULARIZE=1"

ninja_file="$obj/build.ninja"
tmp="$ninja_file.tmp"
{
  echo "cflags = $cflags"
  echo "lflags = $lflags"
  echo "rule cxx"
  echo "  command = em++ \$cflags -MMD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = em++ \$in"
  echo "rule link_web"
  # No code made at run time (embind's invokers are closures): the web edition forbids eval.
  echo "  command = em++ \$lflags -sDYNAMIC_EXECUTION=0 -sEXPORT_ES6=1 -sENVIRONMENT=web,worker -sEXPORT_NAME=createQuillbarEngine \$in -o \$out"
  echo "  description = link \$out"
  echo "rule link_node"
  echo "  command = em++ \$lflags -sENVIRONMENT=node -sSINGLE_FILE=1 -sEXPORT_NAME=createQuillbarEngine \$in -o \$out"
  echo "  description = link \$out"
  echo "rule copy"
  echo "  command = cp \$in \$out"
  objs=""
  for s in "${sources[@]}"; do
    o="$root/$obj/${s%.cpp}.o"
    echo "build $o: cxx $root/$s"
    objs="$objs $o"
  done
  echo "build $root/$out/quillbar-engine.mjs | $root/$out/quillbar-engine.wasm: link_web$objs"
  # Linked apart: a single-file link writes and then deletes a .wasm beside its output.
  echo "build $root/$obj/node/quillbar-engine.cjs: link_node$objs"
  echo "build $root/$out/quillbar-engine.cjs: copy $root/$obj/node/quillbar-engine.cjs"
} > "$tmp"
if cmp -s "$tmp" "$ninja_file"; then rm "$tmp"; else mv "$tmp" "$ninja_file"; fi

jobs="${QUILLBAR_WASM_JOBS:-2}"
ninja -C "$obj" -j "$jobs"
test -s "$out/quillbar-engine.mjs" && test -s "$out/quillbar-engine.wasm" && test -s "$out/quillbar-engine.cjs"
