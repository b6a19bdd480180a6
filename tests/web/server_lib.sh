# Starts and stops a lighttpd serving a fresh site folder for one test script (sourced, bash).
#   start_site WORK_DIR CGI_PROGRAM ANALYZER
#     lays out WORK_DIR/site with deploy/make_site.sh, starts lighttpd on a free loopback port
#     and sets SITE_URL (no trailing slash), SITE_DIR and SITE_PID; stops it on exit.
#   fail MESSAGE   prints the message and lighttpd's log, exits 1.

web_tests_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$web_tests_dir/../.." && pwd)
SITE_PID=""

stop_site() {
  if [ -n "$SITE_PID" ]; then
    kill "$SITE_PID" 2>/dev/null || true
    wait "$SITE_PID" 2>/dev/null || true
    SITE_PID=""
  fi
}
trap stop_site EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${SITE_DIR:-}" ] && [ -f "$SITE_DIR/logs/lighttpd.log" ]; then
    echo "--- lighttpd log" >&2
    tail -n 30 "$SITE_DIR/logs/lighttpd.log" >&2
  fi
  exit 1
}

start_site() {
  local work_dir=$1 cgi_program=$2 analyzer=$3 attempt port
  command -v lighttpd >/dev/null || fail "lighttpd is not installed"
  command -v curl >/dev/null || fail "curl is not installed"
  rm -rf "$work_dir/site"
  mkdir -p "$work_dir"
  SITE_DIR="$work_dir/site"
  # A random port may be taken by then; lighttpd then exits at once and another port is tried.
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    bash "$repo_dir/deploy/make_site.sh" "$SITE_DIR" "$cgi_program" "$analyzer" "$port" \
      >/dev/null || fail "could not lay out the site"
    SITE_DIR=$(cd "$SITE_DIR" && pwd)
    : > "$SITE_DIR/logs/lighttpd.log"
    lighttpd -D -f "$SITE_DIR/lighttpd.conf" </dev/null 2>>"$SITE_DIR/logs/lighttpd.log" &
    SITE_PID=$!
    SITE_URL="http://127.0.0.1:$port"
    local waited
    for waited in $(seq 1 100); do
      if ! kill -0 "$SITE_PID" 2>/dev/null; then
        wait "$SITE_PID" 2>/dev/null || true
        SITE_PID=""
        break
      fi
      if curl -s -o /dev/null --max-time 2 "$SITE_URL/"; then
        return 0
      fi
      sleep 0.1
    done
    [ -n "$SITE_PID" ] && fail "lighttpd did not answer on $SITE_URL"
    grep -q "Address already in use" "$SITE_DIR/logs/lighttpd.log" ||
      fail "lighttpd did not start"
  done
  fail "no free port found for lighttpd"
}
