# Entry points for users and CI. Each target sets up what it needs first.
#   make              the Release library (build/release/bin)
#   make test         Linux tests, Windows tests under Wine, sanitizer tests
#   make bench        benchmark table against the peers
#   make fuzz-smoke   every fuzz target for a bounded time
#   make check-unicode  regenerate the Unicode tables and compare

BENCH_ARGS ?= --repetitions 3
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: all release test test-linux test-windows test-asan test-tsan bench fuzz-smoke check-unicode clean

all: release

release:
	@scripts/setup.sh build
	cmake --preset release
	cmake --build --preset release

test: test-linux test-windows test-asan test-tsan

test-linux:
	@scripts/setup.sh build
	cmake --preset linux
	cmake --build --preset linux
	ctest --preset linux -j$(JOBS)

test-asan:
	@scripts/setup.sh build
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -j$(JOBS)

test-tsan:
	@scripts/setup.sh build
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

test-windows:
	@scripts/setup.sh windows
	cmake --preset windows
	cmake --build --preset windows
	scripts/run-wine-tests.sh build/windows $(JOBS)

bench:
	@scripts/setup.sh bench
	cmake --preset bench
	cmake --build --preset bench
	python3 bench/run.py build/bench/bin/nemch_bench $(BENCH_ARGS)
	python3 bench/regexp_table.py build/bench/bin/nemch_bench_regexp $(BENCH_ARGS)

fuzz-smoke:
	@scripts/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz-smoke.sh build/fuzz $${FUZZ_SECONDS:-60}

check-unicode:
	@scripts/check-unicode.sh

clean:
	rm -rf build
