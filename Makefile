# Thin wrapper: set-up script, CMake, CTest and CPack.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Where `make install` puts the program; DESTDIR stages it elsewhere.
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all setup configure build run test screenshots install uninstall package clean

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

install: build
	@sh scripts/install.sh $(BUILD) "$(PREFIX)" "$(DESTDIR)"

# Removes the files that installs from this build put down since the last
# uninstall, wherever PREFIX and DESTDIR sent them; never a user's diary.
uninstall:
	@sh scripts/uninstall.sh $(BUILD)/installed_files.txt

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
