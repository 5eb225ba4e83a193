#!/usr/bin/env bash
# Installs what is needed, builds, and runs the game. Without a display
# server the game runs under Xvfb, or with SDL's offscreen driver when Xvfb
# is not there either.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
# Cache hits survive a move of the checkout (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target ptep
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/ptep "$@"
elif command -v xvfb-run >/dev/null; then
  exec xvfb-run -a build/ptep "$@"
else
  SDL_VIDEODRIVER=offscreen exec build/ptep "$@"
fi
