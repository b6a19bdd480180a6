#!/usr/bin/env bash
# Lays out a site folder for lighttpd and writes its configuration from lighttpd.conf.in.
# Used by scripts/demo.sh and by the web tests, so both serve exactly the same layout.
#
# Usage: deploy/make_site.sh SITE_DIR CGI_PROGRAM ANALYZER PORT [BIND]
#   SITE_DIR     folder to create or refresh; reports/ in it is kept
#   CGI_PROGRAM  the built analysis.cgi, copied to cgi-bin/analysis.cgi
#   ANALYZER     the built analyze, copied beside it as cgi-bin/analyze
#   PORT         TCP port to listen on; BIND defaults to 127.0.0.1
# Leaves SITE_DIR/lighttpd.conf; start it with: lighttpd -D -f SITE_DIR/lighttpd.conf
# The sanitizer runtime options ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS, when set, are
# handed on to the CGI program and the analyzer (lighttpd passes them no other environment).
set -euo pipefail

if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: $0 SITE_DIR CGI_PROGRAM ANALYZER PORT [BIND]" >&2
  exit 2
fi
deploy_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(dirname "$deploy_dir")
cgi_program=$2
analyzer=$3
port=$4
bind=${5:-127.0.0.1}

case "$port" in
  ''|*[!0-9]*) echo "make_site: port must be a number, not '$port'" >&2; exit 2 ;;
esac
for program in "$cgi_program" "$analyzer"; do
  if [ ! -x "$program" ]; then
    echo "make_site: $program is missing: build the project first" >&2
    exit 1
  fi
done

mkdir -p "$1"
site_dir=$(cd "$1" && pwd)
# The path lands between double quotes in the configuration and in a sed replacement.
case "$site_dir" in
  *'"'*|*'|'*|*'&'*|*'\'*) echo "make_site: unusable characters in the path '$site_dir'" >&2; exit 2 ;;
esac

mkdir -p "$site_dir"/{www,cgi-bin,sample,reports,logs}
cp "$repo_dir"/web/index.html "$repo_dir"/web/style.css "$repo_dir"/web/form.js "$site_dir/www/"
# Copies rather than links: a rebuild while the server runs does not change a running site.
cp "$cgi_program" "$site_dir/cgi-bin/analysis.cgi"
cp "$analyzer" "$site_dir/cgi-bin/analyze"
cp "$deploy_dir/sample/access.log" "$site_dir/sample/access.log"

cgi_env=""
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  value=${!name-}
  [ -n "$value" ] || continue
  case "$value" in
    *'"'*|*'|'*|*'&'*|*'\'*) echo "make_site: unusable characters in $name" >&2; exit 2 ;;
  esac
  cgi_env+="\"$name\" => \"$value\", "
done

sed -e "s|@SITE_DIR@|$site_dir|g" \
    -e "s|@BIND@|$bind|g" \
    -e "s|@PORT@|$port|g" \
    -e "s|@ERROR_LOG@|$site_dir/logs/lighttpd.log|g" \
    -e "s|@CGI_ENV@|$cgi_env|g" \
    "$deploy_dir/lighttpd.conf.in" > "$site_dir/lighttpd.conf"

# Debian installs lighttpd in /usr/sbin, which is not on an ordinary user's search path.
lighttpd=$(PATH="$PATH:/usr/sbin:/sbin" command -v lighttpd || true)
if [ -n "$lighttpd" ]; then
  "$lighttpd" -tt -f "$site_dir/lighttpd.conf"
fi
