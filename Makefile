# Entry points; the scripts do the work.
.PHONY: all build test test-sanitize test-windows demo dist-windows fuzz bench

all: build

build:
	bash scripts/install-deps.sh build
	cmake -S . -B build
	cmake --build build -j "$$(nproc)"

# Installs what is missing, builds, runs every test.
test:
	bash scripts/test.sh

test-sanitize:
	bash scripts/test.sh --sanitize

# Serves the form on a local web server with a sample log.
demo:
	bash scripts/demo.sh

# The Windows build under Wine (also part of `make test`).
test-windows:
	bash scripts/test-windows.sh

# A folder with the Windows programs, the form page and the server configurations.
dist-windows:
	bash scripts/dist-windows.sh

# Runs every fuzz target for FUZZ_SECONDS seconds each.
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Speed of the analyzer against other tools (see bench/README.md).
bench:
	bash bench/run.sh
