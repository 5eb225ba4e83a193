#!/usr/bin/env bash
# Installs every Debian 12 package the runtime, the game, the tools and the
# tests need. Does nothing when all of them are present already.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config binutils python3
  libgtest-dev libgmock-dev libbenchmark-dev
  # the Lua side of the program benchmarks
  luajit
  # platform layer
  libsdl2-dev libgl-dev libgl1-mesa-dri
  libopenal-dev libsndfile1-dev libvorbis-dev libopenmpt-dev libfluidsynth-dev timgm6mb-soundfont libcdio-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
  zlib1g-dev libfreeimage-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation xdg-utils
  # fuzz targets
  clang
  # third-party sample models read by the loader tests when present
  libirrlicht-doc
  # headless runs
  xvfb xauth
  # fuzz targets: clang and its libFuzzer runtime
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
