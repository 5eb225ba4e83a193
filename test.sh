#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a
# normal build, once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
# Cache hits survive a move of the checkout (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD"
jobs=2

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && xvfb-run -a ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-asan && xvfb-run -a ctest --output-on-failure -j "$jobs")

# The fuzz targets, built by clang with libFuzzer: a short bounded run of
# each over its seed corpus in tests/fuzz/corpus (new inputs go to a scratch
# folder, so the corpus in the repository stays as it is).
probe=$(mktemp -d)
if echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
   clang++ -x c++ -fsanitize=fuzzer - -o "$probe/probe" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target picture_fuzz image_fuzz
  for target in picture image; do
    mkdir -p "$probe/$target"
    if ! build-fuzz/${target}_fuzz -max_total_time=15 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix=build-fuzz/ "$probe/$target" "tests/fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
      grep -v '^TIFF\|^_TIFF' "build-fuzz/$target.log" | tail -40
      echo "fuzz target $target failed; the input is in build-fuzz/"
      exit 1
    fi
  done
else
  echo "no clang with libFuzzer: fuzz targets skipped"
fi
rm -rf "$probe"
