#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a
# normal build, once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
# Cache hits survive a move of the checkout (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD"
jobs=2

# The layers stack: no include reaches up a layer or across to a sibling.
python3 tools/include_graph.py

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && xvfb-run -a ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# The leak checker stops every thread with a tracer at exit, and on a loaded
# machine that tracer sometimes faults by itself ("Tracer caught signal 11"
# after the test passed; seen twice in a row for the 3D tests, whose
# renderer keeps a dozen threads); a test that fails is run up to twice more
# here (a real fault fails every time, and the normal build above ran every
# test once without retries).
(cd build-asan && xvfb-run -a ctest --output-on-failure -j "$jobs" --repeat until-pass:3)

# The fuzz targets, built by clang with libFuzzer: a short run of each over
# its seed corpus with a fixed seed and a fixed number of inputs, so that
# every run tries the same inputs (new inputs go to a scratch folder, so the
# corpora in the repository stay as they are). tools/fuzz_all.sh runs them
# for as long as wanted.
probe=$(mktemp -d)
if echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
   clang++ -x c++ -fsanitize=fuzzer - -o "$probe/probe" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_BUILD_BENCH=OFF
  source tools/fuzz_targets.sh
  # shellcheck disable=SC2046
  cmake --build build-fuzz -j "$jobs" --target $(kv_fuzz_build_targets)
  for entry in "${KV_FUZZ_TARGETS[@]}"; do
    target=${entry%%:*}
    # Corpus folders are separated by commas.
    IFS=, read -r -a corpus <<<"${entry#*:}"
    mkdir -p "$probe/$target"
    if ! build-fuzz/${target}_fuzz -seed=1 -runs=${KV_FUZZ_RUNS:-60000} -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix=build-fuzz/ "$probe/$target" "${corpus[@]}" >"build-fuzz/$target.log" 2>&1; then
      grep -v '^TIFF\|^_TIFF' "build-fuzz/$target.log" | tail -40
      echo "fuzz target $target failed; the input is in build-fuzz/"
      exit 1
    fi
    echo "fuzz target $target: ${KV_FUZZ_RUNS:-60000} inputs, no failure"
  done
else
  echo "no clang with libFuzzer: fuzz targets skipped"
fi
rm -rf "$probe"
