#!/usr/bin/env bash
# Sets up, builds and runs every test: engine (ctest, including the host's
# tests and the real window under Xvfb), the WebAssembly checks under node,
# the page's unit and browser tests, and the self-test harness.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/check-format.sh
# The machines have no sound card: a null ALSA device keeps media and the synthesizer quiet.
export HOME_ASOUND="$(mktemp -d)"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME_ASOUND/.asoundrc"
export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf
export QUILLBAR_TEST_HOME="$HOME_ASOUND"
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
# Node checks of the engine's WebAssembly build and of its notation text.
for t in tests/node/*.test.cjs tests/node/*.test.mjs; do
  [ -f "$t" ] || continue
  echo "node $t"
  node "$t"
done
if [ -f package.json ] && node -e 'process.exit(require("./package.json").scripts?.test ? 0 : 1)'; then
  npm test
fi
echo "All tests passed"
