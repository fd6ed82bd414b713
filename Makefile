SHELL := /bin/bash
# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# No single allocation of a fuzz run may reach this; the record target's load budget is far below it.
FUZZ_MALLOC_MB ?= 16
# libFuzzer's flags for every target. A run of a minute tries some thousands of inputs; with entropic
# scheduling every feature seen fewer than 256 times counts as rare, and the list of rare features is
# searched for every feature of every input, which then takes most of the time: a threshold of 1 keeps
# that list at its hundred rarest. NEW_FUNC lines would run the symbolizer for every function reached.
FUZZ_FLAGS ?= -entropic_feature_frequency_threshold=1 -print_funcs=0
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# The three builds of `make test` compile each layer in units of several files (see cmake/tvr.cmake).
UNITY      ?= ON
# Each step of `make test` says when it ended, in seconds from the start of make: where CI's minutes go.
START      := $(shell date +%s)
STAMP       = @echo "== $@ done at $$(( $$(date +%s) - $(START) )) s from the start"

.PHONY: run test test-main test-sanitize test-fuzz deps configure build format format-check bench

test: deps format-check test-main test-sanitize test-fuzz

# Builds only the viewer and the demo recording generator (the tests and benchmarks are `make test`'s),
# writes the demo recordings and starts the viewer on the first.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kalmoran tvr_demo_recordings
	@mkdir -p $(BUILD)/demo
	$(BUILD)/tools/tvr_demo_recordings $(BUILD)/demo
	$(BUILD)/app/kalmoran $(BUILD)/demo/demo-1.kmd

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_UNITY_BUILD=$(UNITY)

build: configure
	cmake --build $(BUILD) -j $(JOBS)
	$(STAMP)

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(STAMP)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their own.
# clang compiles the instrumented layers and tests in about two thirds of g++'s time.
# Every test program's exit scans for leaks and matches what it finds against tests/lsan.supp; with symbols
# that match first read the sanitizer runtime's debug information, a second of every program's exit, where
# the suppressions name libraries and need none. The checks are the same without symbols; the groups that
# fail run again with them, so that the report names the code.
SANITIZE_ENV = LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
SANITIZE_CHECKS = detect_leaks=1:abort_on_error=1
test-sanitize: deps
	@# A folder configured for another compiler would lose these options when cmake starts it afresh.
	@if [ -f $(ASAN_BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$$' $(ASAN_BUILD)/CMakeCache.txt; then \
	  echo "$(ASAN_BUILD) was configured for another compiler: starting it afresh"; rm -rf $(ASAN_BUILD); fi
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DTVR_SANITIZE=ON -DTVR_BENCH=OFF -DTVR_UNITY_BUILD=$(UNITY)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@echo "== sanitizer build done at $$(( $$(date +%s) - $(START) )) s from the start"
	$(SANITIZE_ENV) ASAN_OPTIONS=$(SANITIZE_CHECKS):symbolize=0 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) || \
	  { $(SANITIZE_ENV) ASAN_OPTIONS=$(SANITIZE_CHECKS) ctest --test-dir $(ASAN_BUILD) --rerun-failed --output-on-failure; exit 1; }
	$(STAMP)

# Every fuzz target for FUZZ_SECONDS, starting from its seed folder tests/fuzz/corpus/<name> when there is one,
# as many at once as there are cores; then the inputs per second of each (one worker each, under the sanitizers).
test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTVR_FUZZ=ON -DTVR_BENCH=OFF -DTVR_UNITY_BUILD=$(UNITY)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@echo "== fuzz build done at $$(( $$(date +%s) - $(START) )) s from the start"
	bash scripts/fuzz-all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_MALLOC_MB) $(FUZZ_FLAGS)
	$(STAMP)

# Installs the program with its desktop entry, file types, icons, metadata and manual page under PREFIX
# (DESTDIR=... stages it elsewhere); `make package` builds the Debian package in $(BUILD).
PREFIX ?= /usr/local
.PHONY: install package
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target kalmoran tvr_install_files
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

package: configure
	cmake --build $(BUILD) -j $(JOBS) --target kalmoran tvr_install_files
	cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

format:
	clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES)
	$(STAMP)
