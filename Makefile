# The README commands. Each installs the Debian packages it needs when they are missing.
SHELL := /bin/bash
BUILD_DEPS := cmake make g++ pkg-config libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev zlib1g-dev libssl-dev gettext man-db unzip
BENCH_DEPS := libbenchmark-dev hyperfine time openssl
FUZZ_DEPS := clang libclang-rt-14-dev

# Installs whichever of the named Debian packages are not installed yet.
define ensure_packages
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" != 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps build test test-native demo install bench test-asan fuzz clean

all: build

deps:
	$(call ensure_packages,$(BUILD_DEPS))

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

test-native: build
	ctest --preset default

test: test-native test-windows test-dist

# Builds only what the demo runs: rpkg and the sample's generator, no test.
demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target rpkg rpkg_make_sample
	bash examples/demo.sh build/rpkg

# rpkg, its manual page and bash completion, the libraries and the headers, under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)"

bench:
	$(call ensure_packages,$(BUILD_DEPS) $(BENCH_DEPS))
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	bash bench/run.sh build-bench
	bash bench/digest.sh build-bench

test-asan:
	$(call ensure_packages,$(BUILD_DEPS))
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

fuzz:
	$(call ensure_packages,$(BUILD_DEPS) $(FUZZ_DEPS))
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	bash fuzz/run.sh build-fuzz

clean:
	rm -rf build build-asan build-bench build-fuzz dist

# The Windows DLLs: cross builds, export checks and the tests under Wine (dist, test-windows).
include mk/windows.mk
