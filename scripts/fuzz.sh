#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a given time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Seeds come from fuzz/corpus/<target>; what a run finds new stays in
# build-fuzz/corpus/<target>, crashes in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh build fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLOGA_FUZZ=ON -DLOGA_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)"
mkdir -p build-fuzz/artifacts
status=0
for target in build-fuzz/bin/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$name-" \
      "build-fuzz/corpus/$name" "fuzz/corpus/$name" 2> "build-fuzz/$name.log"; then
    echo "fuzz: $name FAILED; see build-fuzz/$name.log" >&2
    tail -n 30 "build-fuzz/$name.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build-fuzz/$name.log" | tail -n 2
  fi
done
exit $status
