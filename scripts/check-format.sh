#!/usr/bin/env bash
# Checks that every source file is formatted as .clang-format (C++) and .prettierrc.json
# (TypeScript and JavaScript) say; with --fix, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = "--fix" ] && fix=1
folders=(base bench core files host tests tools ui view web)
mapfile -t cpp < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
mapfile -t js < <(find "${folders[@]}" -type f \( -name '*.ts' -o -name '*.mjs' -o -name '*.cjs' -o -name '*.js' \) | sort)
if [ "$fix" = 1 ]; then
  clang-format -i "${cpp[@]}"
  npx prettier --log-level warn --write "${js[@]}"
else
  clang-format --dry-run --Werror "${cpp[@]}"
  npx prettier --log-level warn --check "${js[@]}"
fi
