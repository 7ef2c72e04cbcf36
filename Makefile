# Front door of the project. `make demo` runs pelmweb on a bundled example;
# `make test` builds everything and runs every test. Both install the Debian
# packages they need first (scripts/install-deps.sh).

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: demo test test-sanitize bench build clean fuzz fuzz-smoke

build:
	./scripts/install-deps.sh run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMWEB_WERROR=ON -DPELMWEB_BUILD_TESTS=OFF -DPELMWEB_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target pelmweb

demo: build
	./$(BUILD)/tools/pelmweb run examples/container-flow.xml --container-url examples/ --snapshot demo.png
	@echo "the picture: $(CURDIR)/demo.png"

test:
	./scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMWEB_WERROR=ON -DPELMWEB_BUILD_TESTS=ON -DPELMWEB_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	./scripts/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMWEB_WERROR=ON -DPELMWEB_SANITIZE=ON -DPELMWEB_BUILD_TESTS=ON -DPELMWEB_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	# MESA_SHADER_CACHE_DISABLE: Mesa's shader disk cache writes from a thread
	# of its own, still busy when a process ends, and LeakSanitizer's tracer
	# fails on it when it stops the process for the leak check.
	# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic TLS
	# block of a loaded library that happens to start 16 bytes into a
	# page for one with an old glibc header and reads a bogus range from it:
	# the leak check's tracer then dies on SIGSEGV now and then ("Tracer caught
	# signal 11"). Without it dynamic TLS is not scanned for pointers, which
	# can only add leak reports, never hide one.
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 MESA_SHADER_CACHE_DISABLE=true ctest --output-on-failure -j $(JOBS)

# Each benchmark program ends with lines "ratio NAME = X (goal G)", X the
# project's speed over the reference's, and "kernel NAME = K" for the vector
# kernels it ran; they are gathered at the end into one table.
bench: test
	@: > $(BUILD)/bench-ratios.txt
	@for b in $(BUILD)/bench/*_bench; do \
	  $$b --benchmark_min_time=0.2 > $(BUILD)/bench-last.txt || { cat $(BUILD)/bench-last.txt; exit 1; }; \
	  cat $(BUILD)/bench-last.txt; grep -E '^(ratio|kernel) ' $(BUILD)/bench-last.txt >> $(BUILD)/bench-ratios.txt || true; \
	done
	@awk -f scripts/bench-summary.awk $(BUILD)/bench-ratios.txt

# The libFuzzer targets of fuzz/ (Clang 14, both sanitizers); fuzz-smoke runs
# each for FUZZ_SECONDS on a scratch copy of its seed corpus.
fuzz:
	./scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DPELMWEB_WERROR=ON -DPELMWEB_BUILD_FUZZERS=ON -DPELMWEB_BUILD_TESTS=OFF -DPELMWEB_BUILD_BENCHMARKS=OFF -DPELMWEB_FUZZ_SMOKE_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz-smoke: fuzz
	cmake --build $(FUZZ_BUILD) --target fuzz-smoke

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
