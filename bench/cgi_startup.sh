#!/usr/bin/env bash
# The CGI program's own start and run, apart from any web server: the real CGI program with a
# stand-in analyzer that exits at once, against the floor of the same job in C (write the
# header, spawn the same stand-in, wait), each started RUNS times in a posix_spawn loop the way
# a web server starts it. See bench/README.md.
#
# Usage: bench/cgi_startup.sh [--runs N] [--rounds N] [--no-build]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/cgi_startup.sh [options]
Builds the CGI program and the stand-ins in Release (build-bench/), then times the CGI program
against a minimal C program that starts the same stand-in analyzer, in alternating rounds.

  --runs N     starts of each program per round (default 1000)
  --rounds N   rounds; the figure is the median of the rounds' medians (default 5)
  --no-build   use the programs already in build-bench/bin
  -h, --help   this text
USAGE
}

runs=1000
rounds=5
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:?--runs needs a value}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a value}; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "cgi_startup.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
for value in "$runs" "$rounds"; do
  case "$value" in
    ''|*[!0-9]*|0) echo "cgi_startup.sh: --runs and --rounds need positive numbers, not '$value'" >&2; exit 2 ;;
  esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
bin=$build/bin
if [ "$do_build" = 1 ]; then
  # The benchmark tools are built only with the tests.
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGA_TESTS=ON >/dev/null
  cmake --build "$build" -j 4 --target analysis_cgi bench_exit_at_once bench_spawning_cgi \
    bench_spawn_loop >/dev/null
fi
for program in analysis.cgi bench_exit_at_once bench_spawning_cgi bench_spawn_loop; do
  if [ ! -x "$bin/$program" ]; then
    echo "cgi_startup.sh: $bin/$program is missing: run without --no-build" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each program runs in a folder of its own beside the stand-in as ./analyze, the name the CGI
# program starts; the form posted is the load benchmark's, without an output file.
mkdir -p "$work/cgi" "$work/floor"
cp "$bin/analysis.cgi" "$work/cgi/analysis.cgi"
cp "$bin/bench_spawning_cgi" "$work/floor/analysis.cgi"
cp "$bin/bench_exit_at_once" "$work/cgi/analyze"
cp "$bin/bench_exit_at_once" "$work/floor/analyze"
sed -n '/^local fields = table.concat({/,/^}, "&")/p' "$repo/bench/load.lua" |
  grep -o '"[a-z_0-9]*=[^"]*"' | tr -d '"' | paste -sd '&' | tr -d '\n' > "$work/body"

echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "source: commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "analysis.cgi links: $(ldd "$bin/analysis.cgi" 2>/dev/null | mawk '{print $1}' | paste -sd ' ')"
: > "$work/cgi.ms"
: > "$work/floor.ms"
for ((r = 1; r <= rounds; r++)); do
  for name in cgi floor; do
    line=$("$bin/bench_spawn_loop" -n "$runs" -C "$work/$name" -i "$work/body" ./analysis.cgi)
    echo "$line" | mawk '{print $2}' >> "$work/$name.ms"
    echo "round $r, $name: $line (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  done
done
median_of() { sort -n "$1" | mawk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
cgi=$(median_of "$work/cgi.ms")
floor=$(median_of "$work/floor.ms")
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "one run of $runs, median of $rounds rounds' medians:"
printf '  %-58s %7.3f ms\n' "analysis.cgi, stand-in analyzer that exits at once" "$cgi"
printf '  %-58s %7.3f ms\n' "minimal C program: header, spawn the stand-in, wait" "$floor"
mawk -v a="$cgi" -v b="$floor" 'BEGIN {
  r = a / b
  printf "  %-58s %7.2fx  (goal <= 1.15x: %s)\n", "analysis.cgi against the minimal program", r, (r <= 1.15 ? "met" : "MISSED")
}'
