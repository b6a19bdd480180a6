#!/usr/bin/env bash
# Load on the real web setup: lighttpd with the site laid out by deploy/make_site.sh, the CGI
# program running the real analyzer on the sample log, many form posts at once (wrk with
# bench/load.lua). Then the CGI program's own cost per request against a trivial CGI program.
# A benchmark, not a test: it prints figures and says whether each check held.
#
# Usage: bench/load.sh [options]   (bench/load.sh --help)
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/load.sh [options]
Builds in Release (build-bench/), lays out lighttpd sites under build-bench/load/, and
  1. posts the analysis form of the sample log with CONNECTIONS requests at once for
     DURATION; every EVERY-th request of a wrk thread names one of NAMES output files
     ../reports/load-K.html, so several runs write the same file at once; checks every
     page, that no process is left behind and that every report file is one whole report;
  2. floods the site with FLOOD-POSTS posts naming a large generated log (FLOOD-LINES
     lines, one distinct URL in two), FLOOD-CONCURRENCY at once, every other client gone
     after a second (bench/flood.py), with the site's default limits: checks that no more
     analyzers run at once than the limit allows, that none is left behind, that every page
     read to its end is whole, and reports memory and processor time;
  3. measures what the CGI program costs per request: the CGI program with an analyzer
     that exits at once, against a trivial CGI program started the same way.

  --duration D      length of the load, in wrk's notation (default 20s)
  --connections N   requests at once (default 16)
  --threads N       wrk threads (default 4)
  --every N         every N-th request of a thread has an output file (default 4)
  --names N         number of distinct output files (default 4)
  --flood-posts N   posts of the flood (default 200; 0 skips it)
  --flood-concurrency N  posts at once in the flood (default 100)
  --flood-lines N   lines of the flood's log (default 2000000, about 470 MB)
  --cost-duration D length of each cost measurement (default 10s)
  --flood-only      only the flood (no wrk load, no cost measurement)
  --flood-cpus LIST the flood's server, CGI programs and analyzers on these cores only
                    (taskset -c LIST, e.g. 0,1 for a two-core machine)
  --no-build        use the programs already in build-bench/bin
  --no-install      do not install missing tools
  -h, --help        this text
EOF
}

duration=20s
connections=16
threads=4
every=4
names=4
cost_duration=10s
flood_posts=200
flood_concurrency=100
flood_lines=2000000
do_build=1
do_install=1
flood_only=0
flood_cpus=""
server_cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=${2:?}; shift 2 ;;
    --connections) connections=${2:?}; shift 2 ;;
    --threads) threads=${2:?}; shift 2 ;;
    --every) every=${2:?}; shift 2 ;;
    --names) names=${2:?}; shift 2 ;;
    --cost-duration) cost_duration=${2:?}; shift 2 ;;
    --flood-posts) flood_posts=${2:?}; shift 2 ;;
    --flood-concurrency) flood_concurrency=${2:?}; shift 2 ;;
    --flood-lines) flood_lines=${2:?}; shift 2 ;;
    --flood-only) flood_only=1; shift ;;
    --flood-cpus) flood_cpus=${2:?}; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --no-install) do_install=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "load.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
for value in "$flood_posts" "$flood_concurrency" "$flood_lines"; do
  case "$value" in
    ''|*[!0-9]*) echo "load.sh: flood counts must be numbers, not '$value'" >&2; exit 2 ;;
  esac
done
for value in "$connections" "$threads" "$every" "$names"; do
  case "$value" in
    ''|*[!0-9]*|0) echo "load.sh: counts must be positive numbers, not '$value'" >&2; exit 2 ;;
  esac
done
for value in "$duration" "$cost_duration"; do
  case "$value" in
    [1-9]*[smh]|[1-9]*[0-9]) ;;
    *) echo "load.sh: a duration is a number with s, m or h, not '$value'" >&2; exit 2 ;;
  esac
done
[ "$threads" -le "$connections" ] || threads=$connections

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
work=$build/load
cores=$(nproc)
export PATH="$PATH:/usr/sbin:/sbin"

if [ "$do_install" = 1 ]; then
  bash "$repo/scripts/install-deps.sh" build web bench
fi
for tool in lighttpd wrk curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "load.sh: $tool is missing" >&2; exit 1; }
done
if [ "$do_build" = 1 ]; then
  # The benchmark tools are built only with the tests.
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGA_TESTS=ON >/dev/null
  cmake --build "$build" -j "$cores" \
    --target analysis_cgi analyze bench_exit_at_once bench_trivial_cgi generate_log >/dev/null
fi
bin=$build/bin
for program in analysis.cgi analyze bench_exit_at_once bench_trivial_cgi; do
  if [ ! -x "$bin/$program" ]; then
    echo "load.sh: $bin/$program is missing: run without --no-build" >&2
    exit 1
  fi
done

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'exit 1' INT TERM

# start_site SITE CGI ANALYZER: lays out SITE, starts lighttpd on a free loopback port and
# sets server_pid and site_url.
start_site() {
  local site=$1 cgi=$2 analyzer=$3 port attempt waited
  rm -rf "$site"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    bash "$repo/deploy/make_site.sh" "$site" "$cgi" "$analyzer" "$port" >/dev/null
    : > "$site/logs/lighttpd.log"
    (cd / && exec ${server_cpus:+taskset -c "$server_cpus"} lighttpd -D -f "$site/lighttpd.conf" \
      </dev/null 2>>"$site/logs/lighttpd.log") &
    server_pid=$!
    site_url="http://127.0.0.1:$port"
    for waited in $(seq 1 100); do
      if ! kill -0 "$server_pid" 2>/dev/null; then
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
        break
      fi
      if curl -s -o /dev/null --max-time 2 "$site_url/"; then
        return 0
      fi
      sleep 0.1
    done
    if [ -n "$server_pid" ]; then
      echo "load.sh: lighttpd did not answer on $site_url" >&2
      exit 1
    fi
    if ! grep -q "Address already in use" "$site/logs/lighttpd.log"; then
      echo "load.sh: lighttpd did not start:" >&2
      tail -n 20 "$site/logs/lighttpd.log" >&2
      exit 1
    fi
  done
  echo "load.sh: no free port found" >&2
  exit 1
}

# Processes other than the server that run a program of the site or work in its folders:
# the CGI program, the analyzer and anything they started.
site_processes() {
  local site=$1 p exe cwd
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$server_pid" ] && continue
    exe=$(readlink "$p/exe" 2>/dev/null || true)
    cwd=$(readlink "$p/cwd" 2>/dev/null || true)
    case "$exe|$cwd" in
      "$site"/*) echo "${p#/proc/} $exe (in $cwd)" ;;
      *"|$site"|*"|$site"/*) echo "${p#/proc/} $exe (in $cwd)" ;;
    esac
  done
}

# wait_for_site_processes SITE SECONDS: waits until the runs still going when wrk stopped have
# ended; prints what is still there after that.
wait_for_site_processes() {
  local site=$1 tenths=$(($2 * 10)) left
  while [ "$tenths" -gt 0 ]; do
    left=$(site_processes "$site")
    [ -z "$left" ] && return 0
    sleep 0.1
    tenths=$((tenths - 1))
  done
  site_processes "$site"
}

# run_wrk THREADS CONNECTIONS DURATION URL MODE...: the RESULT line of load.lua, as
# "key=value" words; wrk's own summary goes to the terminal.
run_wrk() {
  local t=$1 c=$2 d=$3 url=$4
  shift 4
  wrk -t "$t" -c "$c" -d "$d" --timeout 60s -s "$repo/bench/load.lua" "$url" -- "$@" \
    > "$work/wrk.out"
  sed -n 's/^/    /; /RESULT\|FIRST_INCOMPLETE/!p' "$work/wrk.out" >&2
  grep '^FIRST_INCOMPLETE_PAGE_END' "$work/wrk.out" >&2 || true
  grep '^RESULT ' "$work/wrk.out" | sed 's/^RESULT //'
}

field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
verdict() { if [ "$1" = 0 ]; then echo "yes"; else echo "NO"; fi; }

# Checks each report file: ends with </html>, holds one document whose elements nest, and is
# not a left-over temporary file. Prints one line per problem.
check_reports() {
  local dir=$1 pattern=${2:-load-[0-9]*.html} file
  for file in "$dir"/*; do
    [ -e "$file" ] || continue
    case "$(basename "$file")" in
      $pattern) ;;
      *) echo "unexpected file $(basename "$file") (a temporary file left behind?)"; continue ;;
    esac
    if [ "$(tail -c 8 "$file" | tr -d '\n')" != "</html>" ]; then
      echo "$(basename "$file") does not end with </html>"
    fi
    if [ "$(grep -c '</html>' "$file")" != 1 ]; then
      echo "$(basename "$file") holds $(grep -c '</html>' "$file") documents"
    fi
  done
  if command -v python3 >/dev/null 2>&1; then
    python3 - "$dir" <<'EOF'
import html.parser, os, sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "source", "track", "wbr"}
# Elements whose end tag HTML lets the writer leave out.
OPTIONAL_END = {"p", "li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "option"}

class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problems, self.roots = [], [], 0
    def handle_starttag(self, tag, attrs):
        if tag == "html":
            self.roots += 1
        if tag not in VOID:
            self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        pass
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        while self.stack and self.stack[-1] != tag and self.stack[-1] in OPTIONAL_END:
            self.stack.pop()
        if not self.stack or self.stack[-1] != tag:
            self.problems.append("unexpected </%s> at line %d" % (tag, self.getpos()[0]))
        else:
            self.stack.pop()

directory = sys.argv[1]
for name in sorted(os.listdir(directory)):
    if not name.endswith(".html"):
        continue
    with open(os.path.join(directory, name), encoding="utf-8", errors="strict") as f:
        text = f.read()
    c = Checker()
    c.feed(text)
    c.close()
    if c.roots != 1:
        print("%s: %d <html> elements" % (name, c.roots))
    if c.stack:
        print("%s: elements left open: %s" % (name, " ".join(c.stack)))
    for p in c.problems[:3]:
        print("%s: %s" % (name, p))
EOF
  else
    echo "note: python3 is missing, so the reports were not parsed (only their ends checked)" >&2
  fi
}

mkdir -p "$work"
echo "machine: $cores cores, lighttpd $(lighttpd -v 2>&1 | head -n 1 | sed 's/^lighttpd\///; s/ .*//'), $(wrk --version 2>&1 | head -n 1 | cut -d' ' -f1-2)"
echo "source: commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
  [ -n "$(git -C "$repo" status --porcelain -- analyzer src 2>/dev/null)" ] &&
  echo ", with uncommitted changes in analyzer/ or src/")"
echo

# ---- 1. Load through the real site.
load_ok=1
if [ "$flood_only" = 0 ]; then
site=$work/site
start_site "$site" "$bin/analysis.cgi" "$bin/analyze"
echo "load: $connections at once ($threads wrk threads) for $duration on $site_url," \
  "one request in $every of each wrk thread with one of $names output files" >&2
result=$(run_wrk "$threads" "$connections" "$duration" "$site_url/cgi-bin/analysis.cgi" \
  analysis "$every" "$names")
left=$(wait_for_site_processes "$site" 30)
report_problems=$(check_reports "$site/reports")
stop_server
left_after_stop=$(site_processes "$site")
errors=$(( $(field "$result" connect_errors) + $(field "$result" read_errors) +
  $(field "$result" write_errors) + $(field "$result" timeouts) + $(field "$result" bad_status) ))

echo "Load: analysis of the sample log ($(wc -l < "$repo/deploy/sample/access.log") lines), $connections requests at once, $duration"
printf '  %-40s %s\n' "requests" "$(field "$result" requests) in $(field "$result" seconds) s"
printf '  %-40s %s\n' "requests per second" "$(field "$result" rps)"
printf '  %-40s %s ms\n' "latency median" "$(field "$result" p50_ms)"
printf '  %-40s %s ms\n' "latency 99th percentile" "$(field "$result" p99_ms)"
printf '  %-40s %s ms\n' "latency maximum" "$(field "$result" max_ms)"
printf '  %-40s %s\n' "errors (connect, read, write, timeout, status)" \
  "$errors ($(field "$result" connect_errors), $(field "$result" read_errors), $(field "$result" write_errors), $(field "$result" timeouts), $(field "$result" bad_status))"
printf '  %-40s %s of %s (%s with an output file)\n' "complete pages" \
  "$(field "$result" pages_ok)" "$(field "$result" requests)" "$(field "$result" with_output)"
printf '  %-40s %s\n' "incomplete pages" "$(field "$result" pages_incomplete)"
printf '  %-40s %s\n' "no process left behind" \
  "$(verdict "$(echo -n "$left$left_after_stop" | wc -c)")"
[ -n "$left$left_after_stop" ] && echo "$left$left_after_stop" | sed 's/^/    /'
printf '  %-40s %s (%s files)\n' "every report file one whole report" \
  "$(verdict "$(echo -n "$report_problems" | wc -c)")" "$(ls "$site/reports" | wc -l)"
[ -n "$report_problems" ] && echo "$report_problems" | sed 's/^/    /'
if [ "$errors" != 0 ] || [ "$(field "$result" pages_incomplete)" != 0 ] ||
   [ -n "$left$left_after_stop$report_problems" ]; then
  load_ok=0
fi
echo
fi

# ---- 2. A flood of posts naming a large log, half of the clients gone after a second.
flood_ok=1
if [ "$flood_posts" -gt 0 ]; then
  if ! command -v python3 >/dev/null 2>&1; then
    echo "load.sh: python3 is missing: the flood needs it (or --flood-posts 0)" >&2
    exit 1
  fi
  flood_log=$work/flood-$flood_lines.log
  if [ ! -s "$flood_log" ]; then
    "$bin/generate_log" -n "$flood_lines" --urls $((flood_lines / 2)) --hosts $((flood_lines / 4)) \
      -o "$flood_log.part"
    mv "$flood_log.part" "$flood_log"
  fi
  site=$work/site-flood
  server_cpus=$flood_cpus
  start_site "$site" "$bin/analysis.cgi" "$bin/analyze"
  server_cpus=""
  ln -f "$flood_log" "$site/sample/flood.log" 2>/dev/null || cp "$flood_log" "$site/sample/flood.log"
  chmod a+r "$site/sample/flood.log"
  # What an attacker posts: every URL and every client host listed, every minute counted.
  flood_body="use_html=1&input_file=..%2Fsample%2Fflood.log&output_file=..%2Freports%2Fflood.html"
  flood_body+="&count_items=1&count_hits=1&count_urls=1&count_hosts=1&time_stats=1&time_minutes=1"
  flood_body+="&minutes_num=1&list_items=1&list_urls=1&list_utype=1&list_umore=0&list_hosts=1"
  flood_body+="&list_htype=1&list_hmore=0&output_totals=1&output_time=2&output_list=3"
  [ -n "$flood_cpus" ] && echo "Flood on cores $flood_cpus only (taskset)"
  echo "Flood: $flood_posts posts, $flood_concurrency at once, of a log of $flood_lines lines" \
    "($(( $(stat -c %s "$flood_log") / 1048576 )) MB, $((flood_lines / 2)) URLs), every other client gone after 1 s"
  flood_out=$(python3 "$repo/bench/flood.py" --url "$site_url/cgi-bin/analysis.cgi" --site "$site" \
    --body "$flood_body" --posts "$flood_posts" --concurrency "$flood_concurrency")
  echo "$flood_out" | grep -v '^RESULT '
  flood_result=$(echo "$flood_out" | sed -n 's/^RESULT //p')
  flood_reports=$(check_reports "$site/reports" flood.html)
  stop_server
  flood_left=$(site_processes "$site")
  # The limit in force: the site's configuration, else the analyzer's default.
  flood_limit=$(sed -n 's/.*"ANALYZE_MAX_RUNS" *=> *"\([0-9]*\)".*/\1/p' "$site/lighttpd.conf" | head -n 1)
  flood_limit=${flood_limit:-4}
  printf '  %-40s %s\n' "analyses running at once within $flood_limit" \
    "$(verdict "$(( $(field "$flood_result" max_running) > flood_limit ))")"
  printf '  %-40s %s\n' "no process left behind" \
    "$(verdict "$(( $(field "$flood_result" left) + $(echo -n "$flood_left" | wc -c) ))")"
  [ -n "$flood_left" ] && echo "$flood_left" | sed 's/^/    /'
  printf '  %-40s %s\n' "every page read to its end whole" "$(verdict "$(field "$flood_result" broken)")"
  printf '  %-40s %s\n' "the report file one whole report" "$(verdict "$(echo -n "$flood_reports" | wc -c)")"
  [ -n "$flood_reports" ] && echo "$flood_reports" | sed 's/^/    /'
  if [ "$(field "$flood_result" max_running)" -gt "$flood_limit" ] ||
     [ "$(field "$flood_result" left)" != 0 ] || [ -n "$flood_left" ] ||
     [ "$(field "$flood_result" broken)" != 0 ] || [ -n "$flood_reports" ]; then
    flood_ok=0
  fi
  echo
fi

# ---- 3. The CGI program's own cost per request.
if [ "$flood_only" = 0 ]; then
# cost_run NAME CGI ANALYZER MODE: lays out a site, then one connection and $connections at once.
cost_run() {
  local name=$1 mode=$4 r1 rn
  start_site "$work/site-$name" "$2" "$3"
  echo "cost: $name, 1 connection, $cost_duration" >&2
  r1=$(run_wrk 1 1 "$cost_duration" "$site_url/cgi-bin/analysis.cgi" "$mode")
  echo "cost: $name, $connections connections, $cost_duration" >&2
  rn=$(run_wrk "$threads" "$connections" "$cost_duration" "$site_url/cgi-bin/analysis.cgi" "$mode")
  wait_for_site_processes "$work/site-$name" 10 >/dev/null || true
  stop_server
  eval "${name}_mean1=$(field "$r1" mean_ms) ${name}_rps1=$(field "$r1" rps)"
  eval "${name}_rpsn=$(field "$rn" rps) ${name}_p50n=$(field "$rn" p50_ms)"
  eval "${name}_bad=$(( $(field "$r1" pages_incomplete) + $(field "$r1" bad_status) +
    $(field "$rn" pages_incomplete) + $(field "$rn" bad_status) ))"
}
cost_run cgi "$bin/analysis.cgi" "$bin/bench_exit_at_once" cost
cost_run trivial "$bin/bench_trivial_cgi" "$bin/bench_exit_at_once" trivial

# The same two programs started straight from a shell, without the server, as hyperfine
# medians: what the programs themselves cost, apart from lighttpd's share.
direct_ms() {
  local dir=$1 name=$2
  hyperfine --style none --warmup 20 --runs 200 --export-json "$work/direct-$name.json" \
    "cd $dir && GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST \
CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=$(wc -c < "$work/body") \
./analysis.cgi < $work/body > /dev/null" >/dev/null
  tr -d '\n' < "$work/direct-$name.json" | grep -o '"median": *[0-9.eE+-]*' | head -n 1 |
    sed 's/.*: *//' | awk '{ printf "%.2f", $1 * 1000 }'
}
direct_cgi=""
if command -v hyperfine >/dev/null 2>&1; then
  # The form body of the cost runs: what load.lua posts without an output file.
  sed -n '/^local fields = table.concat({/,/^}, "&")/p' "$repo/bench/load.lua" |
    grep -o '"[a-z_0-9]*=[^"]*"' | tr -d '"' | paste -sd '&' | tr -d '\n' > "$work/body"
  direct_cgi=$(direct_ms "$work/site-cgi/cgi-bin" cgi)
  direct_trivial=$(direct_ms "$work/site-trivial/cgi-bin" trivial)
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "CGI cost per request (analyzer stand-in that exits at once) against a trivial CGI program"
printf '  %-44s %10s %12s\n' "" "CGI" "trivial CGI"
printf '  %-44s %10s %12s   ratio %sx\n' "mean latency, 1 connection (ms)" "$cgi_mean1" "$trivial_mean1" "$(ratio "$cgi_mean1" "$trivial_mean1")"
printf '  %-44s %10s %12s   ratio %sx\n' "requests per second, 1 connection" "$cgi_rps1" "$trivial_rps1" "$(ratio "$trivial_rps1" "$cgi_rps1")"
printf '  %-44s %10s %12s   ratio %sx\n' "requests per second, $connections connections" "$cgi_rpsn" "$trivial_rpsn" "$(ratio "$trivial_rpsn" "$cgi_rpsn")"
printf '  %-44s %10s %12s\n' "incomplete pages or bad statuses" "$cgi_bad" "$trivial_bad"
if [ -n "$direct_cgi" ]; then
  printf '  %-44s %10s %12s   ratio %sx\n' "started from a shell, no server (median ms)" \
    "$direct_cgi" "$direct_trivial" "$(ratio "$direct_cgi" "$direct_trivial")"
fi
echo
fi
if [ "$load_ok" = 1 ] && [ "$flood_ok" = 1 ]; then
  echo "load checks: all held"
else
  echo "load checks: FAILED (see above)"
  exit 1
fi
