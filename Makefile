# Brindle: `make demo` builds the plugin and runs the test game with it under Wine;
# `make test` builds everything and runs every test. Both install missing Debian packages first.
# The trees and their settings are CMakePresets.json's; this file only calls them.
BUILD  := build
WIN    := $(BUILD)/win
FUZZ   := $(BUILD)/fuzz
FUZZ_SECONDS ?= 600
DIST   := $(abspath $(BUILD)/dist)
JOBS   ?= $(shell nproc)
TREES  := win fuzz page native

# Configures a preset's tree; what CMake says is kept in build/PRESET-configure.log and shown on failure.
configure = mkdir -p $(BUILD) && cmake --preset $(1) >$(BUILD)/$(1)-configure.log 2>&1 \
    || { cat $(BUILD)/$(1)-configure.log; false; }

.PHONY: all deps build $(TREES:%=tree-%) wine-prefix demo test format clean fuzz bench dist

all: build

deps:
	@tools/install-deps

# The four trees and the tests' Wine prefix are made side by side: one after another, each tree's
# last long compiles and Wine's start of a new prefix left most cores idle. Each part's output is
# shown whole when it ends.
build: deps
	@$(MAKE) --no-print-directory -j -O $(TREES:%=tree-%) wine-prefix

$(TREES:%=tree-%): tree-%:
	@$(call configure,$*)
	cmake --build --preset $* -j$(JOBS)

# The prefix the tests run in, made here beside the compiles rather than by the test run.
wine-prefix:
	tools/with-wine true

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
