# Thin wrapper: set-up script, CMake, CTest and CPack.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Where `make install` puts the program; DESTDIR stages it elsewhere.
PREFIX  ?= /usr/local
DESTDIR ?=

BENCH_BUILD ?= build-bench

# The set-up script keeps apt's output in the build folder.
SETUP = SETUP_LOG=$(BUILD)/setup.log sh scripts/setup.sh

.PHONY: all setup configure build run test check test-asan fuzz screenshots assets mockup install uninstall package bench-build bench idle clean

all: build

setup:
	@$(SETUP)

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
	@sh scripts/run.sh $(BUILD)

# Every test once, the window and desktop tests included.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# What CI runs: every test, then the same tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, without the ones that need
# a real window or install the program (labels window and desktop).
check: test
	@$(MAKE) --no-print-directory test-asan

test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORB_SANITIZE=ON -DQUORB_TOOLS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) -- --no-print-directory
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'window|desktop'

# libFuzzer targets, each run for FUZZ_SECONDS; fails on any finding.
fuzz:
	@$(SETUP) clang libclang-rt-14-dev
	@CXX=clang++ CC=clang cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORB_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target diary_fuzz info_fuzz font_fuzz -- --no-print-directory
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

# Benchmarks, in a Release build folder of their own: frame cost, start-up,
# idle cost (a busy diary folder among its scenes) and 90 adds at once,
# reported in $(BENCH_BUILD)/bench.txt. `make idle` runs only
# the idle measurement.
bench-build:
	@$(SETUP) libbenchmark-dev
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORB_TESTS=OFF -DQUORB_TOOLS=OFF \
	  -DQUORB_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) -- --no-print-directory

bench: bench-build
	@bash scripts/bench.sh $(BENCH_BUILD)

idle: bench-build
	@bash scripts/idle.sh $(BENCH_BUILD)

install: build
	@sh scripts/install.sh $(BUILD) "$(PREFIX)" "$(DESTDIR)"

# Removes the files that installs from this build put down since the last
# uninstall, wherever PREFIX and DESTDIR sent them; never a user's diary.
uninstall:
	@sh scripts/uninstall.sh $(BUILD)/installed_files.txt

package: build
	@cd $(BUILD) && cpack -G DEB

# Regenerates data/ with the asset generator, after installing what it needs.
assets:
	@$(SETUP) libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORB_TOOLS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target assets

# Draws the window from data/ with the program's loaders: $(BUILD)/mockup.bmp,
# and docs/mockup.png where ImageMagick's convert is installed.
mockup: build
	@$(BUILD)/tools/mockup/mockup data $(BUILD)/mockup.bmp >/dev/null
	@if convert -version 2>/dev/null | grep -q '^Version: ImageMagick'; then \
	  convert $(BUILD)/mockup.bmp -strip docs/mockup.png && echo "mockup: docs/mockup.png"; \
	else echo "mockup: $(BUILD)/mockup.bmp"; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
