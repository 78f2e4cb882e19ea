# Brindle: `make demo` builds the plugin and runs the test game with it under Wine;
# `make test` builds everything and runs every test. Both install missing Debian packages first.
BUILD  := build
WIN    := $(BUILD)/win
NATIVE := $(BUILD)/native
FUZZ   := $(BUILD)/fuzz
FUZZ_SECONDS ?= 600
DIST   := $(abspath $(BUILD)/dist)
JOBS   ?= $(shell nproc)

.PHONY: all deps build demo test format clean fuzz

all: build

deps:
	@tools/install-deps

build: deps
	mkdir -p $(BUILD)
	cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DBRINDLE_DIST_DIR=$(DIST) > $(BUILD)/win-configure.log || (cat $(BUILD)/win-configure.log; false)
	cmake --build $(WIN) -j$(JOBS)
	cmake -S tests/fuzz -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    > $(BUILD)/fuzz-configure.log || (cat $(BUILD)/fuzz-configure.log; false)
	cmake --build $(FUZZ) -j$(JOBS)
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_WIN_DIR=$(abspath $(WIN)) \
	    -DBRINDLE_FUZZ_DIR=$(abspath $(FUZZ)) \
	    > $(BUILD)/native-configure.log || (cat $(BUILD)/native-configure.log; false)
	cmake --build $(NATIVE) -j$(JOBS)

demo: build
	tools/with-wine tools/demo $(WIN) $(DIST)

test: build
	tools/with-wine ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

# A longer fuzz run of the configuration reader: make fuzz [FUZZ_SECONDS=600]
fuzz: build
	tests/fuzz/run-fuzz $(FUZZ)/config_reader_fuzz $(FUZZ)/long-run $(FUZZ_SECONDS)

# Benchmarks, in an optimised tree without the sanitizers: make bench [BENCH_ARGS=--benchmark_filter=...]
.PHONY: bench
bench: deps
	mkdir -p $(BUILD)
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DBRINDLE_SANITIZE=OFF \
	    > $(BUILD)/bench-configure.log || (cat $(BUILD)/bench-configure.log; false)
	cmake --build $(BUILD)/bench -j$(JOBS) --target points_bench stub_bench
	$(BUILD)/bench/bench/points_bench $(BENCH_ARGS)
	$(BUILD)/bench/bench/stub_bench $(BENCH_ARGS)

# The release archives, in build/dist: brindle-VERSION.zip for mod managers and the Windows preview tool.
.PHONY: dist
dist: build
	tools/make-dist $(WIN) $(DIST) $(DIST)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
