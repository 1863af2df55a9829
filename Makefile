# The commands a newcomer needs: `make run`, `make test`, `make install` and
# `make deb`. Each installs the Debian packages it is missing first, then
# configures and builds what it needs, and no more: the program alone for
# run, install and deb; everything (tests, benchmarks, fuzz targets) for test.
# All of them share build/, so any order works.

BUILD    ?= build
ASAN     ?= build-asan
FUZZ     ?= build-fuzz
# Seconds each fuzz target runs: `make fuzz` for a search, `make test` briefly.
FUZZ_TIME      ?= 180
FUZZ_TEST_TIME ?= 15
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# `make install PREFIX=... DESTDIR=...`
PREFIX   ?= /usr/local
DESTDIR  ?=

# What building and running the program needs.
PROGRAM_PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libedit-dev libx11-dev libxbyak-dev
# What the Debian package's build needs besides: dpkg-shlibdeps finds the
# run-time dependencies, and it asks `file` which files are programs.
DEB_PACKAGES     := dpkg-dev file
# What the tests, benchmarks and fuzz targets need besides: GoogleTest and
# Google Benchmark, clang for libFuzzer, an X server and XTEST for the window
# tests with xdotool to type, xclip to fill the clipboard and openbox to
# manage the window in full screen, the validators
# of the installed desktop entry, metainfo and manual pages, the SVG renderer
# that checks the kept icon renderings, and clang-format for the style check.
TEST_PACKAGES    := libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb libxtst-dev xdotool xclip openbox \
                    desktop-file-utils appstream mandoc man-db librsvg2-bin util-linux clang-format

# What `make bench` needs besides: SIMH's pdp11, the reference bench_vs_simh
# times korvalith against. Nothing else uses it; `make test` does not.
BENCH_PACKAGES   := simh

# The program's targets: korvalith brings the demo firmware and disks with it.
PROGRAM_TARGETS  := korvalith pdp11asm
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all program deps-program deps-deb deps-test deps-bench configure configure-test build test run \
        install deb bench bench-simh clean fuzz fuzz-build

all: program

# $(call install-missing,PACKAGES): apt-get install those not installed yet.
define install-missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps-program:
	$(call install-missing,$(PROGRAM_PACKAGES))

deps-deb: deps-program
	$(call install-missing,$(DEB_PACKAGES))

deps-test: deps-program
	$(call install-missing,$(DEB_PACKAGES) $(TEST_PACKAGES))

# A new build folder is configured for the program alone; `make test` turns
# the tests and benchmarks on in it, and they stay on.
configure: deps-program
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORVALITH_TESTS=OFF -DKORVALITH_BENCHMARKS=OFF

program: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

configure-test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALITH_TESTS=ON -DKORVALITH_BENCHMARKS=ON

build: configure-test
	cmake --build $(BUILD) -j $(JOBS)

# The program runs from the directory the shell stood in when make was
# started (make -C moves elsewhere, PWD does not), so that its screenshots
# and the names in ARGS are the user's, not the source tree's.
START_DIR := $(or $(PWD),$(CURDIR))
run: program
	cd "$(START_DIR)" && "$(abspath $(BUILD))/bin/korvalith" $(ARGS)

# PREFIX/bin, PREFIX/share/korvalith, the manual pages, the desktop entry,
# the icon and the metainfo (packaging/CMakeLists.txt).
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# $(BUILD)/packages/korvalith_VERSION_ARCH.deb, installed under /usr.
deb: deps-deb program
	cd $(BUILD) && cpack -G DEB

# The suite runs twice: once as built for users, once under the sanitizers.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@[ -f $(ASAN)/CMakeCache.txt ] || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug \
	  -DKORVALITH_SANITIZE=ON -DKORVALITH_BENCHMARKS=OFF
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-build
	fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_TEST_TIME)

# The libFuzzer targets of fuzz/, built by clang in their own directory.
fuzz-build: deps-test
	@[ -f $(FUZZ)/CMakeCache.txt ] || cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVALITH_FUZZ=ON -DKORVALITH_BENCHMARKS=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

# Each target for FUZZ_TIME seconds, all at once, keeping what they learn in
# $(FUZZ)/fuzz-corpus for the next run.
fuzz: fuzz-build
	FUZZ_CORPUS_DIR=$(FUZZ)/fuzz-corpus fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_TIME)

deps-bench: deps-test
	$(call install-missing,$(BENCH_PACKAGES))

bench: deps-bench build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

# Only korvalith against SIMH; `make bench-simh BENCH_ARGS="--rounds 9"`.
bench-simh: deps-bench build
	$(BUILD)/bin/bench_vs_simh $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
