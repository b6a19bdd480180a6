# Entry points; the scripts do the work.
.PHONY: all build test test-sanitize demo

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
