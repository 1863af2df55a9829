# The two commands a newcomer needs: `make run` and `make test`.
# Both install any missing Debian packages first, then configure and build.

BUILD    ?= build
ASAN     ?= build-asan
FUZZ     ?= build-fuzz
# Seconds each fuzz target runs: `make fuzz` for a search, `make test` briefly.
FUZZ_TIME      ?= 180
FUZZ_TEST_TIME ?= 15
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make pkg-config libgtest-dev libbenchmark-dev libsdl2-dev libpng-dev libedit-dev \
            clang libclang-rt-14-dev xvfb libx11-dev libxtst-dev
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test run bench clean fuzz fuzz-build

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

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
fuzz-build: deps
	@[ -f $(FUZZ)/CMakeCache.txt ] || cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVALITH_FUZZ=ON -DKORVALITH_BENCHMARKS=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

# Each target for FUZZ_TIME seconds, all at once, keeping what they learn in
# $(FUZZ)/fuzz-corpus for the next run.
fuzz: fuzz-build
	FUZZ_CORPUS_DIR=$(FUZZ)/fuzz-corpus fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_TIME)

run: build
	$(BUILD)/bin/korvalith $(ARGS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
