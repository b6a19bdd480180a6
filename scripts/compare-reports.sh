#!/usr/bin/env bash
# Runs two builds of the analyzer over the same logs, options and thread counts, and says
# where their reports, messages or exit statuses differ: the check that a change which must
# not change behaviour (a restructuring, a speed-up) changed none.
#   scripts/compare-reports.sh OLD_ANALYZE NEW_ANALYZE [DATA_DIR]
# DATA_DIR (default build/compare-data) receives generated logs, plain and in every codec
# whose tool is installed, made once with the generate_log beside NEW_ANALYZE; the fixture
# logs of analyzer/testdata are read too. Exit status 1 when anything differs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "${1:?usage: compare-reports.sh OLD_ANALYZE NEW_ANALYZE [DATA_DIR]}")
new=$(realpath "${2:?usage: compare-reports.sh OLD_ANALYZE NEW_ANALYZE [DATA_DIR]}")
data=${3:-$root/build/compare-data}
generate=$(dirname "$new")/generate_log
mkdir -p "$data/set"
data=$(realpath "$data")

if [ ! -f "$data/plain.log" ]; then
  [ -x "$generate" ] || { echo "compare-reports: $generate is missing" >&2; exit 2; }
  "$generate" -b 120M -s 3 --tz +0200 > "$data/plain.log"
  gzip -1 -c "$data/plain.log" > "$data/one.gz"
  split -b 8M --filter='gzip -1' "$data/plain.log" - > "$data/many.gz"
  if command -v zstd > /dev/null; then zstd -q -3 -c "$data/plain.log" > "$data/plain.zst"; fi
  if command -v xz > /dev/null; then xz -T4 -1 -c "$data/plain.log" > "$data/plain.xz"; fi
  head -c 30000000 "$data/plain.log" | bzip2 -1 -c > "$data/plain.bz2"
  "$generate" -f w3c --fields-change -b 40M -s 5 > "$data/w3c.log"
  "$generate" -b 20M -s 7 --periods 3 > "$data/set/access.log"
  "$generate" -b 10M -s 8 --start 2026-02-27 > "$data/set/access.log.1"
  "$generate" -b 10M -s 9 --start 2026-02-25 | gzip -1 > "$data/set/access.log.2.gz"
fi

inputs=()
for f in "$data"/plain.* "$data"/one.gz "$data"/many.gz "$data"/w3c.log; do inputs+=("$f"); done
inputs+=("$data/set/access.log*")
for f in "$root"/analyzer/testdata/*.log "$root"/analyzer/testdata/formats/*; do inputs+=("$f"); done
inputs+=("$root/analyzer/testdata/combined.log $root/analyzer/testdata/w3c.log")
items=("-c hnrfeuokc -t s5m5h24 -l c10h+2" "-c hk -t h1 -l c+100 -p lt")
all=$(nproc 2> /dev/null || echo 2)

runs=0
differing=0
set -f  # a pattern among the inputs is expanded by the analyzer, not here
for input in "${inputs[@]}"; do
  args=()
  # Each word one -i.
  for word in $input; do args+=(-i "$word"); done
  for threads in 1 4 "$all"; do
    for format in "" "-x" "--json"; do
      for item in "${items[@]}"; do
        # shellcheck disable=SC2086  # the format and the items are several words
        a=$(cd "$data" && "$old" -j "$threads" $format "${args[@]}" $item 2>&1; echo "exit $?")
        # shellcheck disable=SC2086
        b=$(cd "$data" && "$new" -j "$threads" $format "${args[@]}" $item 2>&1; echo "exit $?")
        runs=$((runs + 1))
        if [ "$a" != "$b" ]; then
          differing=$((differing + 1))
          echo "differs: -j $threads $format $input $item"
        fi
      done
    done
  done
done
echo "compare-reports: $runs runs, $differing differing"
[ "$differing" -eq 0 ]
