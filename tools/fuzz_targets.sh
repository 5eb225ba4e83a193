# tools/fuzz_targets.sh: the fuzz targets and their seed corpora, read by
# test.sh (short runs) and tools/fuzz_all.sh (long runs). One entry per
# target: NAME:FOLDER[,FOLDER...], the executable being build-fuzz/NAME_fuzz.
KV_FUZZ_TARGETS=(
  picture:tests/fuzz/corpus/picture
  image:tests/fuzz/corpus/image
  k3d:tests/fuzz/loaders/corpus/k3d
  x:tests/fuzz/loaders/corpus/x
  tds:tests/fuzz/loaders/corpus/tds
  front:tests/fuzz/corpus/front,tests/korvo/run,tests/korvo/errors
  md2:tests/fuzz/corpus/md2
  bsp:tests/fuzz/corpus/bsp
  game_xml:tests/fuzz/corpus/game_xml
  saves:tests/fuzz/corpus/saves
  recording:tests/fuzz/corpus/recording
  input_script:tests/fuzz/corpus/input_script
)

# The build targets of every entry.
kv_fuzz_build_targets() {
  local entry
  for entry in "${KV_FUZZ_TARGETS[@]}"; do printf '%s_fuzz ' "${entry%%:*}"; done
}
