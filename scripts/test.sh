#!/usr/bin/env bash
# Builds and runs every test. Installs what is missing first.
#   scripts/test.sh              the whole suite (Linux build; Windows build under Wine when present)
#   scripts/test.sh --sanitize   the Linux suite built with AddressSanitizer and UBSan, then
#                                the analyzer's tests of its threaded code with ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
mode=${1:-all}

# The web tests run the real lighttpd and a headless Chromium.
bash scripts/install-deps.sh build web browser

case "$mode" in
  all)
    build=build
    flags=(-DLOGA_WERROR=ON)
    ;;
  --sanitize)
    build=build-asan
    flags=(-DLOGA_WERROR=ON -DLOGA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  *)
    echo "usage: scripts/test.sh [--sanitize]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# ThreadSanitizer on the analyzer's two test programs only (a few minutes on two cores): its
# unit tests, less those of the codecs' decoders, which run on one thread and take a sixth of
# the time under it, and its end-to-end tests, which run the analyzer built with it. A race
# fails the test that meets it. Only GoogleTest cases have a dot in their names; the test
# programs not built here register none.
if [ "$mode" = --sanitize ]; then
  cmake -S . -B build-tsan -DLOGA_WERROR=ON -DLOGA_SANITIZE_THREAD=ON
  cmake --build build-tsan -j "$jobs" --target analyzer_tests analyzer_e2e_tests
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '[.]' \
    -E '^(Backends/InflaterTest|DeflateBlocks|SpanInflate)[.]'
fi

if [ "$mode" = all ] && [ -x scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh
fi
