# make run   - install what is missing, build, start Sleevebox
# make test  - install what is missing, build, run every test
# make bench - install what is missing, build and run the benchmarks
.PHONY: run test bench deps build-run build-test clean

JOBS ?= $(shell nproc)
RUN_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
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

test: build-test
	@cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DSLEEVEBOX_BUILD_TESTS=OFF -DSLEEVEBOX_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@set -e; for b in $(BENCH_DIR)/bench/bench_*; do echo "== $$(basename $$b)"; QT_QPA_PLATFORM=offscreen $$b; done

clean:
	rm -rf build
