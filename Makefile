# Entry points for users and CI. Each target sets up what it needs first.
#   make run          the Release library and nemgrep, shown on a sample text
#   make              the Release library (build/release/bin)
#   make test         Linux tests, Windows tests under Wine, sanitizer tests
#   make bench        benchmark table against the peers, nemgrep against grep, docs/perf.png
#   make fuzz-smoke   every fuzz target for a bounded time
#   make check-unicode  regenerate the Unicode tables and compare
#   make package      Debian package of the library (build/package/package/*.deb)
#   make docs         API reference from the header (docs/api/html), warnings fail it

BENCH_ARGS ?= --repetitions 3
# Debian's interpreter, the one python3-matplotlib is installed for.
PLOT_PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: all release test test-linux test-windows test-asan test-tsan bench fuzz-smoke check-unicode clean \
        package docs run

all: release

release:
	@scripts/setup.sh build
	cmake --preset release
	cmake --build --preset release

# nemgrep on a sample: the pattern's groups rearranged by a replacement, with
# the time the search took; then a count over a larger text when the
# benchmark data is there.
RUN_SAMPLE ?= examples/data/harbour-library.txt
RUN_PATTERN ?= \b(Mr|Mrs|Miss|Dr)\.? ([A-Z][a-z]+)
RUN_TEMPLATE ?= $$2 ($$1)
RUN_LARGE ?= ../shared/bench-data/haystacks/sherlock.txt

run: release
	@printf "+ nemgrep -n --replace '%s' '%s' %s\n" '$(RUN_TEMPLATE)' '$(RUN_PATTERN)' $(RUN_SAMPLE)
	@build/release/bin/nemgrep --stats -n --replace '$(RUN_TEMPLATE)' '$(RUN_PATTERN)' $(RUN_SAMPLE)
	@if [ -f $(RUN_LARGE) ]; then \
	  printf "+ nemgrep -c '%s' %s\n" '$(RUN_PATTERN)' $(RUN_LARGE); \
	  build/release/bin/nemgrep --stats -c '$(RUN_PATTERN)' $(RUN_LARGE); \
	fi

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
	python3 bench/run.py build/bench/bin/nemch_bench $(BENCH_ARGS) --markdown build/bench/table.md
	python3 bench/regexp_table.py build/bench/bin/nemch_bench_regexp $(BENCH_ARGS) --markdown build/bench/regexp.md
	cmake --preset release
	cmake --build --preset release
	python3 bench/grep_compare.py build/release/bin/nemgrep --markdown build/bench/grep.md \
	  --json build/bench/grep.json
	$(PLOT_PYTHON) bench/plot_perf.py --table build/bench/table.md --grep build/bench/grep.json \
	  --out docs/perf.png

fuzz-smoke:
	@scripts/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz-smoke.sh build/fuzz $${FUZZ_SECONDS:-60}

check-unicode:
	@scripts/check-unicode.sh

package:
	@scripts/setup.sh build
	cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build/package
	cd build/package && cpack -G DEB
	@ls build/package/package/*.deb

docs:
	@scripts/setup.sh docs
	rm -rf docs/api
	doxygen docs/Doxyfile
	@echo "API reference: docs/api/html/index.html"

clean:
	rm -rf build
