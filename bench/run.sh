#!/usr/bin/env bash
# Speed and memory of `analyze` against other tools on the same generated logs, in one run.
# See bench/README.md for what each figure means.
#
# Usage: bench/run.sh [--size SIZE] [--runs N] [--no-build] [--no-install] [--no-w3c]
#                     [--no-gzip] [--no-cgi] [--no-extra] [--no-scale]
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [options]
Builds analyze in Release (build-bench/), generates logs into build-bench/bench-data/
(kept for later runs) and times analyze side by side with mawk, wc -l, webalizer and
goaccess, printing medians in MB/s and the ratios against the goals.

  --size SIZE    size of the main logs, e.g. 200M or 1G (default 1G)
  --runs N       timed runs per command (default 5); the figure is their median
  --slow-runs N  timed runs of webalizer and goaccess (default 3, at most --runs)
  --no-build     use the analyze already in build-bench/bin
  --no-install   do not install missing tools
  --no-w3c       skip the W3C Extended log
  --no-gzip      skip the compressed logs against igzip -dc
  --no-cgi       skip the CGI program's start (bench/cgi_startup.sh)
  --no-extra     skip the diagnostics (-j scaling, one-URL log, counts-only run)
  --no-scale     skip the logs at scale (13 months in one-second buckets, periods out of
                 order, 3 million distinct URLs)
  -h, --help     this text
EOF
}

size=1G
runs=5
slow_runs=3
do_build=1
do_install=1
do_w3c=1
do_gzip=1
do_cgi=1
do_extra=1
do_scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=${2:?--size needs a value}; shift 2 ;;
    --runs) runs=${2:?--runs needs a value}; shift 2 ;;
    --slow-runs) slow_runs=${2:?--slow-runs needs a value}; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --no-install) do_install=0; shift ;;
    --no-w3c) do_w3c=0; shift ;;
    --no-gzip) do_gzip=0; shift ;;
    --no-cgi) do_cgi=0; shift ;;
    --no-extra) do_extra=0; shift ;;
    --no-scale) do_scale=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
case "$size" in
  [1-9]*[KkMmGg]|[1-9]*[0-9]) ;;
  *) echo "run.sh: --size needs a size such as 200M or 1G, not '$size'" >&2; exit 2 ;;
esac
for value in "$runs" "$slow_runs"; do
  case "$value" in
    ''|*[!0-9]*|0) echo "run.sh: --runs and --slow-runs need positive numbers, not '$value'" >&2; exit 2 ;;
  esac
done
[ "$slow_runs" -le "$runs" ] || slow_runs=$runs

repo=$(cd "$(dirname "$0")/.." && pwd)
# The commands timed are shell strings that name files under the checkout.
case "$repo" in
  *[[:space:]\'\"\\\$\`]*) echo "run.sh: the checkout path must not hold spaces or quotes" >&2; exit 2 ;;
esac
build=$repo/build-bench
data=$build/bench-data
results=$build/bench-results
cores=$(nproc)
mkdir -p "$data" "$results"

if [ "$do_install" = 1 ]; then
  bash "$repo/scripts/install-deps.sh" build bench
fi
for tool in hyperfine mawk goaccess webalizer wc /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run.sh: $tool is missing (bash scripts/install-deps.sh bench)" >&2
    exit 1
  fi
done

if [ "$do_build" = 1 ]; then
  # The benchmark tools are built only with the tests.
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGA_TESTS=ON >/dev/null
  cmake --build "$build" -j "$cores" --target analyze generate_log >/dev/null
fi
analyze=$build/bin/analyze
generate=$build/bin/generate_log
for program in "$analyze" "$generate"; do
  if [ ! -x "$program" ]; then
    echo "run.sh: $program is missing: run without --no-build" >&2
    exit 1
  fi
done

# generate NAME OPTIONS...: writes bench-data/NAME once; a later run reuses it.
generate() {
  local name=$1
  shift
  if [ ! -s "$data/$name" ]; then
    echo "generating $name ..." >&2
    "$generate" "$@" -o "$data/$name.part"
    mv "$data/$name.part" "$data/$name"
  fi
}

generate "combined-$size.log" --format combined --bytes "$size" --seed 1
generate "combined-100M.log" --format combined --bytes 100M --seed 2
generate "combined-1url-$size.log" --format combined --bytes "$size" --seed 3 --urls 1 --hosts 1
if [ ! -s "$data/combined-$size.log.gz" ]; then
  echo "compressing combined-$size.log ..." >&2
  gzip -1 -c "$data/combined-$size.log" > "$data/combined-$size.log.gz.part"
  mv "$data/combined-$size.log.gz.part" "$data/combined-$size.log.gz"
fi
# The same log in gzip members of 16 MB of text each, as a compressor that works in pieces
# (bgzip, or logs compressed as they were written) leaves it.
if [ "$do_gzip" = 1 ] && [ ! -s "$data/combined-$size-members.log.gz" ]; then
  echo "compressing combined-$size.log in pieces ..." >&2
  split -b 16M --filter='gzip -1' "$data/combined-$size.log" > "$data/combined-$size-members.log.gz.part"
  mv "$data/combined-$size-members.log.gz.part" "$data/combined-$size-members.log.gz"
fi
if [ "$do_w3c" = 1 ]; then
  generate "w3c-$size.log" --format w3c --bytes "$size" --seed 4
  generate "w3c-100M.log" --format w3c --bytes 100M --seed 5
fi

if [ "$do_scale" = 1 ]; then
  # Fixed sizes: these logs are about their shape, not their size.
  generate "span-1500k.log" --format combined --lines 1500000 --span 395d --seed 6
  generate "periods-1500k.log" --format combined --lines 1500000 --span 395d --periods 4 --seed 7
  generate "ids-3000k.log" --format combined --lines 3000000 --id-urls --seed 8
fi

main=$data/combined-$size.log
small=$data/combined-100M.log
items=(-c hnrfeuokc -t s60m1h1 -l c10h10 -p ctl)
items_text="${items[*]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/webalizer.conf"

bytes_of() { stat -c %s "$1"; }

# time_commands GROUP WARMUP RUNS NAME COMMAND [NAME COMMAND]...: times each command with
# hyperfine and records its median in seconds as "$results/GROUP.NAME". Commands run through
# the shell, whose start hyperfine subtracts, unless hyperfine_options says otherwise.
hyperfine_options=()
time_commands() {
  local group=$1 warmup=$2 n=$3
  shift 3
  local args=()
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine --style none --warmup "$warmup" --runs "$n" "${hyperfine_options[@]}" \
    --export-json "$results/$group.json" "${args[@]}" >/dev/null
  medians_from_json "$results/$group.json" "$group"
}

# Reads the name and median of every result in a hyperfine JSON export.
medians_from_json() {
  tr -d '\n' < "$1" | grep -o '"command": *"[^"]*"\|"median": *[0-9.eE+-]*' |
    mawk -v dir="$results" -v group="$2" '
      /"command"/ { sub(/^"command": *"/, ""); sub(/"$/, ""); name = $0; next }
      /"median"/ { sub(/^"median": *"?/, ""); print $0 > (dir "/" group "." name); close(dir "/" group "." name) }'
}

median() { cat "$results/$1"; }

# mb_per_s FILE SECONDS
mb_per_s() { mawk -v b="$(bytes_of "$1")" -v s="$2" 'BEGIN { printf "%.0f", b / 1e6 / s }'; }

# row LABEL FILE RESULT: one line of a table.
row() {
  local s
  s=$(median "$3")
  printf '  %-44s %9.3f s %8s MB/s\n' "$1" "$s" "$(mb_per_s "$2" "$s")"
}

# ratio_line TEXT SLOW FAST GOAL: SLOW/FAST against the goal ("-" for no goal).
ratio_line() {
  mawk -v t="$1" -v a="$(median "$2")" -v b="$(median "$3")" -v goal="$4" 'BEGIN {
    r = a / b
    if (goal == "-") printf "  %-58s %7.2fx\n", t, r
    else printf "  %-58s %7.2fx  (goal >= %sx: %s)\n", t, r, goal, (r >= goal ? "met" : "MISSED")
  }'
}

warm() { cat "$@" > /dev/null; }

echo "machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $(free -g | mawk '/Mem:/ {print $2}') GB memory"
echo "analyze: $("$analyze" --version 2>&1 | head -n 1); items: $items_text"
echo "source: commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
  [ -n "$(git -C "$repo" status --porcelain -- analyzer src 2>/dev/null)" ] &&
  echo ", with uncommitted changes in analyzer/ or src/")"
echo "logs: $(basename "$main") $(bytes_of "$main") bytes, $(wc -l < "$main") lines; $(basename "$small") $(bytes_of "$small") bytes"
echo "each figure: median of $runs runs ($slow_runs of webalizer and goaccess), files in the page cache"
echo

# ---- Combined, the main log.
warm "$main" "$small"
echo "timing the Combined log ..." >&2
time_commands combined 1 "$runs" \
  analyze_j1 "$analyze -i $main ${items_text} -j 1" \
  analyze_all "$analyze -i $main ${items_text} -j $cores" \
  mawk "mawk '{n++; b+=\$10} END {print n, b}' $main" \
  wc "wc -l $main"
echo "timing webalizer ..." >&2
hyperfine --style none --warmup 0 --runs "$slow_runs" \
  --prepare "rm -rf $work/webalizer && mkdir $work/webalizer" \
  --export-json "$results/webalizer.json" \
  -n webalizer "webalizer -c $work/webalizer.conf -Q -o $work/webalizer -F clf $main" >/dev/null
medians_from_json "$results/webalizer.json" combined
echo "timing goaccess (100 MB) ..." >&2
time_commands combined_small 0 "$slow_runs" \
  goaccess "goaccess $small --log-format=COMBINED --no-global-config --no-progress -o $work/goaccess.html"
time_commands combined_small_analyze 1 "$runs" \
  analyze_all "$analyze -i $small ${items_text} -j $cores"

echo "Combined, $(basename "$main"):"
row "analyze -j 1" "$main" combined.analyze_j1
row "analyze -j $cores" "$main" combined.analyze_all
row "mawk '{n++; b+=\$10} END {print n, b}'" "$main" combined.mawk
row "wc -l" "$main" combined.wc
row "webalizer" "$main" combined.webalizer
echo "Combined, $(basename "$small"):"
row "goaccess" "$small" combined_small.goaccess
row "analyze -j $cores" "$small" combined_small_analyze.analyze_all
echo "Ratios:"
ratio_line "analyze -j 1 vs mawk (faster by)" combined.mawk combined.analyze_j1 2
ratio_line "analyze -j $cores vs goaccess, 100 MB log (faster by)" \
  combined_small.goaccess combined_small_analyze.analyze_all 100
ratio_line "analyze -j $cores vs webalizer (faster by)" combined.webalizer combined.analyze_all 20
mawk -v a="$(median combined.analyze_all)" -v w="$(median combined.wc)" -v cores="$cores" 'BEGIN {
  r = a / w
  verdict = cores >= 8 ? (r <= 6 ? "met" : "MISSED") : "applies from 8 cores"
  printf "  %-58s %7.2fx  (goal <= 6x: %s)\n", "analyze -j " cores " vs wc -l (slower by)", r, verdict
}'
ratio_line "analyze -j $cores vs -j 1 (speed-up)" combined.analyze_j1 combined.analyze_all -
echo

# ---- Compressed logs: analyze on the gzip -1 copy against igzip -dc alone on the same file,
# in the same hyperfine run (igzip's output goes to /dev/null), and on the copy in members.
if [ "$do_gzip" = 1 ]; then
  if ! command -v igzip >/dev/null 2>&1; then
    echo "run.sh: igzip is missing (bash scripts/install-deps.sh bench)" >&2
    exit 1
  fi
  gz=$main.gz
  members=$data/combined-$size-members.log.gz
  warm "$gz" "$members" "$main"
  echo "timing the gzip logs ..." >&2
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  hyperfine_options=(-N)
  time_commands gzip 1 "$runs" \
    igzip "igzip -dc $gz" \
    analyze_gz "$analyze -i $gz ${items_text} -j $cores" \
    analyze_plain "$analyze -i $main ${items_text} -j $cores" \
    igzip_members "igzip -dc $members" \
    analyze_members "$analyze -i $members ${items_text} -j $cores"
  hyperfine_options=()
  echo "gzip, $(basename "$gz") ($(bytes_of "$gz") bytes) and $(basename "$members") ($(bytes_of "$members") bytes); load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after:"
  row "igzip -dc, one member" "$main" gzip.igzip
  row "analyze -j $cores, one member" "$main" gzip.analyze_gz
  row "analyze -j $cores, the plain log" "$main" gzip.analyze_plain
  row "igzip -dc, members of 16 MB" "$main" gzip.igzip_members
  row "analyze -j $cores, members of 16 MB" "$main" gzip.analyze_members
  echo "Ratios (MB/s of the text):"
  mawk -v a="$(median gzip.analyze_gz)" -v b="$(median gzip.igzip)" 'BEGIN {
    printf "  %-58s %7.2fx  (goal <= 1x: %s)\n", "analyze on one member vs igzip -dc alone (as long as)", a / b, (a <= b ? "met" : "MISSED") }'
  mawk -v a="$(median gzip.analyze_gz)" -v b="$(median gzip.analyze_plain)" 'BEGIN {
    printf "  %-58s %7.2fx  (stretch <= 2x: %s)\n", "analyze on one member vs on the plain log (as long as)", a / b, (a <= 2 * b ? "met" : "not met") }'
  ratio_line "analyze on members vs igzip -dc on them (faster by)" gzip.igzip_members gzip.analyze_members -
  echo
fi

# ---- The CGI program's start, against a C program that does the same (bench/cgi_startup.sh).
if [ "$do_cgi" = 1 ]; then
  echo "timing the CGI program's start ..." >&2
  echo "CGI program's start (bench/cgi_startup.sh):"
  bash "$repo/bench/cgi_startup.sh" 2>/dev/null | sed 's/^/  /'
  echo
fi

# ---- Peak memory: the largest resident set as /usr/bin/time reports it. Were the log mapped
# into memory, its pages from the page cache would count in that figure; the gzip run (which
# cannot be mapped) and the sampled anonymous memory show what the program itself holds.
echo "measuring memory ..." >&2
max_rss_kb() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  cat "$work/rss"
}
# Polls the anonymous resident memory of a running command every few milliseconds.
peak_anon_kb() {
  "$@" >/dev/null &
  local pid=$! peak=0 v
  while kill -0 "$pid" 2>/dev/null; do
    v=$(mawk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$v" ] && [ "$v" -gt "$peak" ]; then peak=$v; fi
    sleep 0.002
  done
  wait "$pid"
  echo "$peak"
}
rss_all=$(max_rss_kb "$analyze" -i "$main" "${items[@]}" -j "$cores")
rss_j1=$(max_rss_kb "$analyze" -i "$main" "${items[@]}" -j 1)
rss_gz=$(max_rss_kb "$analyze" -i "$main.gz" "${items[@]}" -j "$cores")
anon_all=$(peak_anon_kb "$analyze" -i "$main" "${items[@]}" -j "$cores")
anon_j1=$(peak_anon_kb "$analyze" -i "$main" "${items[@]}" -j 1)
echo "Peak memory (goal < 300 MB):"
printf '  %-58s %7.1f MB\n' "max RSS, analyze -j $cores" "$(mawk -v k="$rss_all" 'BEGIN { print k / 1024 }')"
printf '  %-58s %7.1f MB\n' "max RSS, analyze -j 1" "$(mawk -v k="$rss_j1" 'BEGIN { print k / 1024 }')"
printf '  %-58s %7.1f MB\n' "max RSS, analyze -j $cores on the gzip copy" "$(mawk -v k="$rss_gz" 'BEGIN { print k / 1024 }')"
printf '  %-58s %7.1f MB\n' "peak anonymous memory (sampled), -j $cores" "$(mawk -v k="$anon_all" 'BEGIN { print k / 1024 }')"
printf '  %-58s %7.1f MB\n' "peak anonymous memory (sampled), -j 1" "$(mawk -v k="$anon_j1" 'BEGIN { print k / 1024 }')"
echo

# ---- W3C Extended.
if [ "$do_w3c" = 1 ]; then
  w3c=$data/w3c-$size.log
  w3c_small=$data/w3c-100M.log
  warm "$w3c" "$w3c_small"
  echo "timing the W3C log ..." >&2
  time_commands w3c 1 "$runs" \
    analyze_j1 "$analyze -i $w3c ${items_text} -j 1" \
    analyze_all "$analyze -i $w3c ${items_text} -j $cores" \
    mawk "mawk '{n++; b+=\$10} END {print n, b}' $w3c" \
    wc "wc -l $w3c"
  hyperfine --style none --warmup 0 --runs "$slow_runs" \
    --prepare "rm -rf $work/webalizer && mkdir $work/webalizer" \
    --export-json "$results/webalizer_w3c.json" \
    -n webalizer "webalizer -c $work/webalizer.conf -Q -o $work/webalizer -F w3c $w3c" >/dev/null
  medians_from_json "$results/webalizer_w3c.json" w3c
  time_commands w3c_small 0 "$slow_runs" \
    goaccess "goaccess $w3c_small --log-format=W3C --no-global-config --no-progress -o $work/goaccess.html"
  time_commands w3c_small_analyze 1 "$runs" \
    analyze_all "$analyze -i $w3c_small ${items_text} -j $cores"
  echo "W3C Extended, $(basename "$w3c"):"
  row "analyze -j 1" "$w3c" w3c.analyze_j1
  row "analyze -j $cores" "$w3c" w3c.analyze_all
  row "mawk '{n++; b+=\$10} END {print n, b}'" "$w3c" w3c.mawk
  row "wc -l" "$w3c" w3c.wc
  row "webalizer -F w3c" "$w3c" w3c.webalizer
  echo "W3C Extended, $(basename "$w3c_small"):"
  row "goaccess --log-format=W3C" "$w3c_small" w3c_small.goaccess
  row "analyze -j $cores" "$w3c_small" w3c_small_analyze.analyze_all
  echo "Ratios:"
  ratio_line "analyze -j 1 vs mawk (faster by)" w3c.mawk w3c.analyze_j1 2
  ratio_line "analyze -j $cores vs goaccess, 100 MB log (faster by)" \
    w3c_small.goaccess w3c_small_analyze.analyze_all -
  ratio_line "analyze -j $cores vs webalizer (faster by)" w3c.webalizer w3c.analyze_all -
  ratio_line "analyze -j $cores vs wc -l (slower by)" w3c.analyze_all w3c.wc -
  echo
fi

# ---- At scale: costs that must follow what the log holds. One-second buckets over 13 months
# against hour buckets (the same lines, a few thousand buckets), in time order and as periods
# that go back in time; 3 million distinct URLs on one thread and on all.
if [ "$do_scale" = 1 ]; then
  span=$data/span-1500k.log
  periods=$data/periods-1500k.log
  ids=$data/ids-3000k.log
  warm "$span" "$periods" "$ids"
  echo "timing the logs at scale ..." >&2
  time_commands scale 1 "$runs" \
    span_h1 "$analyze --json -i $span -c h -t h1 -l z -j $cores" \
    span_s1 "$analyze --json -i $span -c h -t s1 -l z -j $cores" \
    periods_h1 "$analyze --json -i $periods -c h -t h1 -l z -j $cores" \
    periods_s1 "$analyze --json -i $periods -c h -t s1 -l z -j $cores" \
    ids_j1 "$analyze --json -i $ids -c hu -t z -l c10 -j 1" \
    ids_all "$analyze --json -i $ids -c hu -t z -l c10 -j $cores"
  echo "At scale:"
  row "$(basename "$span"), -t h1, -j $cores" "$span" scale.span_h1
  row "$(basename "$span"), -t s1, -j $cores" "$span" scale.span_s1
  row "$(basename "$periods"), -t h1, -j $cores" "$periods" scale.periods_h1
  row "$(basename "$periods"), -t s1, -j $cores" "$periods" scale.periods_s1
  row "$(basename "$ids"), -c hu -l c10, -j 1" "$ids" scale.ids_j1
  row "$(basename "$ids"), -c hu -l c10, -j $cores" "$ids" scale.ids_all
  echo "Ratios:"
  ratio_line_at_most() {
    mawk -v t="$1" -v a="$(median "$2")" -v b="$(median "$3")" -v goal="$4" 'BEGIN {
      r = a / b
      printf "  %-58s %7.2fx  (goal <= %sx: %s)\n", t, r, goal, (r <= goal ? "met" : "MISSED")
    }'
  }
  ratio_line_at_most "-t s1 vs -t h1, 13 months in order (slower by)" scale.span_s1 scale.span_h1 1.5
  ratio_line_at_most "-t s1 vs -t h1, periods out of order (slower by)" scale.periods_s1 \
    scale.periods_h1 1.5
  ratio_line "3 M distinct URLs, -j $cores vs -j 1 (faster by)" scale.ids_j1 scale.ids_all 5
  echo "Peak memory (max RSS):"
  mb() { mawk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  verdict() { mawk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "MISSED") }'; }
  for j in 1 4 "$cores"; do
    [ "$j" -le "$cores" ] || continue
    for log in "$span" "$periods"; do
      kb=$(max_rss_kb "$analyze" --json -i "$log" -c h -t s1 -l z -j "$j")
      printf '  %-58s %7s MB  (goal < 300 MB: %s)\n' "$(basename "$log"), -t s1, -j $j" "$(mb "$kb")" \
        "$(verdict "$kb" $((300 * 1024)))"
    done
  done
  ids_kb_j1=$(max_rss_kb "$analyze" --json -i "$ids" -c hu -t z -l c10 -j 1)
  ids_kb_all=$(max_rss_kb "$analyze" --json -i "$ids" -c hu -t z -l c10 -j "$cores")
  printf '  %-58s %7s MB\n' "$(basename "$ids"), -j 1" "$(mb "$ids_kb_j1")"
  printf '  %-58s %7s MB  (goal <= 1.3 x -j 1: %s)\n' "$(basename "$ids"), -j $cores" \
    "$(mb "$ids_kb_all")" "$(verdict "$ids_kb_all" "$(mawk -v k="$ids_kb_j1" 'BEGIN { print k * 1.3 }')")"
  # Bytes per distinct URL at -j 1, the whole resident set counted, against the URL's mean
  # length (without its query) plus 64.
  mawk -v kb="$ids_kb_j1" '{ u = $7; sub(/\?.*/, "", u); n += length(u) } END {
    per = kb * 1024 / NR; goal = n / NR + 64
    printf "  %-58s %7.1f B   (goal <= %.1f B, the mean URL plus 64: %s)\n",
      "memory per distinct URL, -j 1", per, goal, (per <= goal ? "met" : "MISSED") }' "$ids"
  echo
fi

# ---- Where the time goes: thread scaling, the cost of many distinct URLs and hosts against
# a log with one of each, and reading and parsing alone (one count, no time or lists).
if [ "$do_extra" = 1 ]; then
  oneurl=$data/combined-1url-$size.log
  warm "$main" "$oneurl"
  echo "timing the diagnostics ..." >&2
  scaling=()
  for j in 1 2 4 8 "$cores"; do
    if [ "$j" -le "$cores" ] && [[ " ${scaling[*]} " != *" j$j "* ]]; then
      scaling+=("j$j" "$analyze -i $main ${items_text} -j $j")
    fi
  done
  time_commands scaling 1 "$runs" "${scaling[@]}"
  time_commands parts 1 "$runs" \
    counts_only_j1 "$analyze -i $main -c h -t z -l z -p c -j 1" \
    counts_only_all "$analyze -i $main -c h -t z -l z -p c -j $cores" \
    oneurl_j1 "$analyze -i $oneurl ${items_text} -j 1" \
    oneurl_all "$analyze -i $oneurl ${items_text} -j $cores" \
    oneurl_counts_only_j1 "$analyze -i $oneurl -c h -t z -l z -p c -j 1" \
    oneurl_mawk "mawk '{n++; b+=\$10} END {print n, b}' $oneurl" \
    oneurl_wc "wc -l $oneurl"
  : > "$data/empty.log"
  sample=$repo/deploy/sample/access.log
  # Runs of a few milliseconds: without a shell, whose start would be most of the figure.
  hyperfine_options=(-N)
  time_commands fixed 3 "$((runs * 10))" \
    empty_j1 "$analyze -i $data/empty.log ${items_text} -j 1" \
    empty_all "$analyze -i $data/empty.log ${items_text} -j $cores" \
    sample_j1 "$analyze -i $sample ${items_text} -j 1" \
    sample_all "$analyze -i $sample ${items_text} -j $cores" \
    version "$analyze --version"
  hyperfine_options=()
  echo "Diagnostics, $(basename "$main") unless named:"
  for ((k = 0; k < ${#scaling[@]}; k += 2)); do
    name=${scaling[k]}
    s=$(median "scaling.$name")
    printf '  %-44s %9.3f s %8s MB/s  speed-up %5.2fx\n' "analyze -j ${name#j}, every item" "$s" \
      "$(mb_per_s "$main" "$s")" "$(mawk -v a="$(median scaling.j1)" -v b="$s" 'BEGIN { print a / b }')"
  done
  row "analyze -j 1, -c h only" "$main" parts.counts_only_j1
  row "analyze -j $cores, -c h only" "$main" parts.counts_only_all
  echo "  $(basename "$oneurl") (one URL, one host, $(wc -l < "$oneurl") lines):"
  row "analyze -j 1, every item" "$oneurl" parts.oneurl_j1
  row "analyze -j $cores, every item" "$oneurl" parts.oneurl_all
  row "analyze -j 1, -c h only" "$oneurl" parts.oneurl_counts_only_j1
  row "mawk" "$oneurl" parts.oneurl_mawk
  row "wc -l" "$oneurl" parts.oneurl_wc
  echo "  Fixed cost of a run, as the CGI program pays it per request (sample log: $(wc -l < "$sample") lines):"
  ms() { mawk -v s="$(median "$1")" 'BEGIN { printf "%.1f", s * 1000 }'; }
  printf '  %-44s %7s ms\n' "analyze --version" "$(ms fixed.version)"
  printf '  %-44s %7s ms\n' "analyze -j 1, empty log, every item" "$(ms fixed.empty_j1)"
  printf '  %-44s %7s ms\n' "analyze -j $cores, empty log, every item" "$(ms fixed.empty_all)"
  printf '  %-44s %7s ms\n' "analyze -j 1, sample log, every item" "$(ms fixed.sample_j1)"
  printf '  %-44s %7s ms\n' "analyze -j $cores, sample log, every item" "$(ms fixed.sample_all)"
  echo
fi
echo "hyperfine exports: ${results#"$repo"/}/*.json"
