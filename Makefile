# make run   - install what is missing, build, start Sleevebox
# make test  - install what is missing, build, compile the fuzz targets with clang
#              (build only, so a compiler difference shows), run every test
# make bench - install what is missing, build and run the benchmarks; fails when
#              any benchmark errors or misses its goal (a "vs_goal" counter over 1)
# make fuzz  - install what is missing, build the libFuzzer targets with clang and
#              run each for FUZZ_SECONDS (new inputs in build/fuzz/corpus, crashes
#              in build/fuzz/artifacts)
.PHONY: run test bench fuzz deps build-run build-test build-fuzz clean

JOBS ?= $(shell nproc)
RUN_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
# Long enough for the costly inputs: progressive JPEGs of many scans, dense JSON.
FUZZ_MAX_LEN ?= 131072
CMAKE_FLAGS := -G Ninja -Wno-dev

deps:
	@scripts/install-deps

build-run: deps
	@cmake -S . -B $(RUN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DSLEEVEBOX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) --target sleevebox -j $(JOBS)

run: build-run
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found. Start Sleevebox under a virtual display with:"; \
		echo "  xvfb-run -a -s '-screen 0 1600x1000x24' make run"; \
		exit 1; \
	fi
	@$(RUN_DIR)/src/app/sleevebox

build-test: deps
	@cmake -S . -B $(TEST_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# The crash tests run a child process hundreds of times; on a loaded machine
# they need minutes, so only a test stuck for a quarter of an hour is failed.
test: build-test build-fuzz
	@cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 900

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DSLEEVEBOX_BUILD_TESTS=OFF -DSLEEVEBOX_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@missed=""; for b in $(BENCH_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
		echo "== $$(basename $$b)"; \
		QT_QPA_PLATFORM=offscreen $$b || missed="$$missed $$(basename $$b)"; \
	done; \
	if [ -n "$$missed" ]; then echo "Over their goals or failed:$$missed"; exit 1; fi

# Its own folder, so the test build's objects stay; ccache keeps a rebuild short.
build-fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSLEEVEBOX_BUILD_TESTS=OFF -DSLEEVEBOX_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)

fuzz: build-fuzz
	@set -e; mkdir -p $(FUZZ_DIR)/artifacts; for source in fuzz/fuzz_*.cpp; do \
		target=$$(basename $$source .cpp); name=$${target#fuzz_}; \
		mkdir -p $(FUZZ_DIR)/corpus/$$name; \
		echo "== $$target ($(FUZZ_SECONDS) s)"; \
		$(FUZZ_DIR)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=$(FUZZ_MAX_LEN) \
			-artifact_prefix=$(FUZZ_DIR)/artifacts/$$name- -print_final_stats=1 \
			$(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name; \
	done

clean:
	rm -rf build
