#!/usr/bin/env bash
# Model and map load times of the project against the peers' loaders, side
# by side. Each sample is loaded by our own benchmark and by every peer
# program found in the build folder, in alternating rounds; printed are the
# ratios peer time / our time (above 1: we are faster), min, median and max
# over the rounds. The samples are the media of the libirrlicht-doc package.
# The second peer reads only the first frame of an MD2 file, so its MD2
# ratio is not a like-for-like one.
# Never run by ./test.sh: timings depend on the machine and what else runs.
#   bench/peer/compare_loads.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-3}
media=/usr/share/doc/libirrlicht-dev/media
if [ ! -e "$media/earth.x.gz" ]; then
  echo "the samples come from libirrlicht-doc: apt-get install libirrlicht-doc" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in earth.x room.3ds sydney.md2 map-20kdm2.pk3; do gunzip -c "$media/$f.gz" >"$work/$f"; done
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null

# Milliseconds of the one benchmark a JSON report holds.
json_ms() {
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; s={"ns":1e-6,"us":1e-3,"ms":1,"s":1e3}[b["time_unit"]]; print(b["real_time"]*s)'
}
# Our time for a sample.
ours() {
  case $1 in
    earth.x) "$build/loader_bench" --samplex="$work/earth.x" --benchmark_filter='^Load/samplex$' --benchmark_format=json 2>/dev/null | json_ms ;;
    room.3ds) "$build/loader_bench" --sample3ds="$work/room.3ds" --benchmark_filter='^Load/sample3ds$' --benchmark_format=json 2>/dev/null | json_ms ;;
    sydney.md2) xvfb-run -a "$build/md2bsp_bench" --benchmark_filter='^BM_Md2Load' --benchmark_format=json 2>/dev/null | grep -v '^scene:' | json_ms ;;
    map) xvfb-run -a "$build/md2bsp_bench" --benchmark_filter='^BM_BspLoad' --benchmark_format=json 2>/dev/null | grep -v '^scene:' | json_ms ;;
  esac
}
# A peer's time for a sample, or nothing when it has no reader for it.
peer() {
  local program=$1 sample=$2
  [ -x "$build/$program" ] || return 0
  case $program:$sample in
    peer_irrlicht_load:map) "$build/$program" 20kdm2.bsp "$work/map-20kdm2.pk3" 5 ;;
    peer_irrlicht_load:*) "$build/$program" "$work/$sample" "" 20 ;;
    peer_assimp_load:map) return 0 ;;
    peer_assimp_load:*) "$build/$program" "$work/$sample" 20 ;;
  esac | awk '/^median_ms/ { print $2 }'
}

declare -A ratios
for ((round = 0; round < rounds; ++round)); do
  for sample in earth.x room.3ds sydney.md2 map; do
    for program in peer_irrlicht_load peer_assimp_load; do
      theirs=$(peer "$program" "$sample")
      [ -n "$theirs" ] || continue
      mine=$(ours "$sample")
      ratios[$sample:$program]+="$(python3 -c "print($theirs / $mine)") "
    done
  done
done
printf '%-12s %-20s %s\n' sample peer 'peer time / our time: min median max'
for key in "${!ratios[@]}"; do
  read -r -a r <<<"${ratios[$key]}"
  printf '%-12s %-20s %s\n' "${key%%:*}" "${key#*:}" \
    "$(printf '%s\n' "${r[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }')"
done | sort
