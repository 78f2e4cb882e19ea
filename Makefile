# Brindle: `make demo` builds the plugin and runs the test game with it under Wine;
# `make test` builds everything and runs every test. Both install missing Debian packages first.
# The trees and their settings are CMakePresets.json's; this file only calls them.
BUILD  := build
WIN    := $(BUILD)/win
FUZZ   := $(BUILD)/fuzz
FUZZ_SECONDS ?= 600
DIST   := $(abspath $(BUILD)/dist)
JOBS   ?= $(shell nproc)

# Configures a preset's tree; what CMake says is kept in build/PRESET-configure.log and shown on failure.
configure = mkdir -p $(BUILD) && cmake --preset $(1) >$(BUILD)/$(1)-configure.log 2>&1 \
    || { cat $(BUILD)/$(1)-configure.log; false; }

.PHONY: all deps build demo test format clean fuzz bench dist

all: build

deps:
	@tools/install-deps

build: deps
	@$(call configure,win)
	cmake --build --preset win -j$(JOBS)
	@$(call configure,fuzz)
	cmake --build --preset fuzz -j$(JOBS)
	@$(call configure,page)
	cmake --build --preset page -j$(JOBS)
	@$(call configure,native)
	cmake --build --preset native -j$(JOBS)

# Only what the demo runs: brindle.dll and the test game.
demo: deps
	@$(call configure,win)
	cmake --build --preset demo -j$(JOBS)
	tools/with-wine tools/demo $(WIN) $(DIST)

test: build
	tools/with-wine ctest --preset native -j$(JOBS)

# A longer fuzz run of the configuration reader on every core: make fuzz [FUZZ_SECONDS=600]
fuzz: build
	tests/fuzz/run-fuzz $(FUZZ)/config_reader_fuzz $(FUZZ)/long-run $(FUZZ_SECONDS) -fork=$(JOBS)

# Benchmarks, in an optimised tree without the sanitizers: make bench [BENCH_ARGS=--benchmark_filter=...]
# Then the load under Wine against the floor DLL, over LOAD_RUNS starts of each kind, and the editor
# page's analysis in Chromium beside the native preview's.
LOAD_RUNS ?= 15
bench: deps
	@$(call configure,bench)
	cmake --build --preset bench -j$(JOBS)
	@$(call configure,win)
	cmake --build --preset win -j$(JOBS) --target brindle testgame brindle_floor
	@$(call configure,page)
	cmake --build --preset page -j$(JOBS)
	$(BUILD)/bench/bench/points_bench $(BENCH_ARGS)
	$(BUILD)/bench/bench/stub_bench $(BENCH_ARGS)
	$(BUILD)/bench/bench/preview_bench $(BENCH_ARGS)
	python3 bench/editor_bench.py $(BUILD)/page/Brindle-editor.html dist/brindle.ini
	tools/bench-wine-load $(WIN) $(DIST)/brindle.dll $(LOAD_RUNS)

# The release archives, in build/dist: brindle-VERSION.zip for mod managers and the Windows preview tool.
dist: build
	tools/make-dist $(WIN) $(DIST) $(DIST)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
