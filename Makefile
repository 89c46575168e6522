# Thin wrapper: set-up script, CMake and CTest.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test screenshots assets clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
	@sh scripts/run.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

# Regenerates data/ with the asset generator, after installing what it needs.
assets:
	@sh scripts/setup.sh libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORB_TOOLS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target assets

clean:
	rm -rf $(BUILD)
