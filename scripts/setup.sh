#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine:
# Debian packages through apt-get, npm packages from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libbrotli-dev libsndfile1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  emscripten
  xvfb xauth xdotool
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-libav gstreamer1.0-alsa libgstreamer1.0-dev
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  alsa-utils chromium firefox-esr python3
  dpkg-dev desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
  lintian appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine image brings Node.js with npm; Debian's npm conflicts with it.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
