#!/usr/bin/env bash
# tools/fuzz_all.sh [SECONDS] [JOBS]: builds the fuzz targets (clang with
# libFuzzer, in build-fuzz) and runs every one of them for SECONDS (default
# 3600, the goal before a release), one after another, each over a copy of
# its seed corpus that grows in build-fuzz/corpus/NAME (the corpora in the
# repository stay as they are). Prints each target's executions and
# coverage; a failing input is left in build-fuzz/ and the script ends with
# status 1 after the other targets have run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
jobs=${2:-2}
source tools/fuzz_targets.sh

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON \
  -DKV_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2046
cmake --build build-fuzz -j "$jobs" --target $(kv_fuzz_build_targets)

failed=()
for entry in "${KV_FUZZ_TARGETS[@]}"; do
  target=${entry%%:*}
  IFS=, read -r -a seeds <<<"${entry#*:}"
  grown=build-fuzz/corpus/$target
  mkdir -p "$grown"
  log=build-fuzz/$target.long.log
  if build-fuzz/${target}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/ "$grown" "${seeds[@]}" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$target")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  echo "$target: $status, ${seconds}s, ${runs:-?} executions, ${cov:-cov: ?}, corpus $(ls "$grown" | wc -l) files"
done
if ((${#failed[@]})); then
  echo "failing targets: ${failed[*]} (inputs in build-fuzz/, logs in build-fuzz/*.long.log)"
  exit 1
fi
