#!/usr/bin/env bash
# Lays out the Windows distribution folder build-windows/dist/: the two
# programs, the form page, the sample log, the IIS and Apache configurations
# and README-windows.txt. Builds the programs first (installing what is
# missing). The configurations and README-windows.txt get CR LF line ends, for
# Notepad and the like; the form's files and the sample log are copied as they
# are (browsers and the analyzer take either line end).
#   scripts/dist-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
exec < /dev/null

jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/install-deps.sh build windows

build=build-windows
# Reuses the test suite's configuration when there is one.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
fi
cmake --build "$build" -j "$jobs" --target analysis_cgi
if ! cmake --build "$build" -j "$jobs" --target analyze; then
  echo "dist-windows: analyze.exe could not be built" >&2
  exit 1
fi
for program in analysis.exe analyze.exe; do
  if [ ! -f "$build/bin/$program" ]; then
    echo "dist-windows: $build/bin/$program is missing" >&2
    exit 1
  fi
done

# `source` copied to `target` with each line feed as CR LF (none doubled).
crlf() {
  sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"
}

dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist"/{www,cgi-bin,reports,sample,apache}
cp "$build/bin/analysis.exe" "$build/bin/analyze.exe" "$dist/cgi-bin/"
x86_64-w64-mingw32-strip "$dist/cgi-bin/analysis.exe" "$dist/cgi-bin/analyze.exe"
cp web/index.html web/style.css web/form.js "$dist/www/"
cp deploy/sample/access.log "$dist/sample/"
crlf deploy/windows/iis/www-web.config "$dist/www/web.config"
crlf deploy/windows/iis/cgi-bin-web.config "$dist/cgi-bin/web.config"
crlf deploy/windows/apache/loganalysis.conf "$dist/apache/loganalysis.conf"
crlf deploy/windows/README-windows.txt "$dist/README-windows.txt"
echo "dist-windows: $dist"
