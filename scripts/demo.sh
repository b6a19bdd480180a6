#!/usr/bin/env bash
# Serves the analysis form on a local lighttpd with the sample log, until Ctrl-C.
#   scripts/demo.sh [PORT]     (or PORT=NNNN scripts/demo.sh; default 8080)
# Installs what is missing, builds in Release into build-release/, lays out the site in
# build-release/site/ and runs lighttpd in the foreground on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${1:-${PORT:-8080}}
case "$port" in
  ''|*[!0-9]*) echo "usage: scripts/demo.sh [PORT]" >&2; exit 2 ;;
esac
build=build-release
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh build web

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGA_TESTS=OFF
cmake --build "$build" -j "$jobs" --target analysis_cgi analyze

site="$build/site"
bash deploy/make_site.sh "$site" "$build/bin/analysis.cgi" "$build/bin/analyze" "$port" 127.0.0.1

cat <<EOF

The analysis form is at   http://127.0.0.1:$port/
Reports written with an output file such as ../reports/report.html are listed at
                          http://127.0.0.1:$port/reports/
Site folder: $site    (lighttpd's messages: $site/logs/lighttpd.log)
Press Ctrl-C to stop the server.

EOF
exec lighttpd -D -f "$site/lighttpd.conf"
