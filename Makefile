# make test   what CI runs: installs what the build needs, builds with clang,
#             ASan and UBSan (line tables only for debug information) and
#             runs every test; beside the tests, at the lowest priority:
#             runs each libFuzzer target of that build briefly from its
#             seeds; builds the programs of `make run` and the benchmarks
#             optimised (GCC), where a warning is an error as in every build
#             of CI; runs every comparison of make bench-peers once on tiny
#             inputs (make peer-check: shows they run, measures nothing);
#             runs clang-tidy's ownership checks over the folders a
#             change touches (no findings above scripts/tidy-baseline.txt).
# make lint   clang-tidy's ownership checks over every file of the tree.
# make bench  builds optimised and runs the benchmarks, then compares
#             routes with Routino's on a region of its own
#             (bench/route-compare --small, ROUTE_PAIRS legs).
# make bench-peers  builds optimised what it needs and prints every figure
#             of the program against its peer program in one table
#             (bench/peer-compare; the peers installed by
#             scripts/install-deps --peers). PEER_ARGS passes options, such
#             as --quick or --out FILE.
# make fuzz   builds the libFuzzer targets with coverage of the code under
#             test (clang, FUZZBUILD) and runs each FUZZ_SECONDS, each growing
#             its corpus kept under FUZZBUILD/fuzz-corpus.
# make run    builds the navigator optimised and starts it on the demo map (a
#             root of its own under build/release/run; RUN_SECONDS=N ends it
#             after N s; MAP=DIR or MAP=FILE.osm[.pbf] drives on that map).
# make install builds optimised and installs the four programs and the
#             shipped files where start-up looks for them (DESTDIR honoured).
#
# JOBS (default: the processor count) bounds every build, test and fuzz run
# (the drawing tests, which mostly wait, run six times as many at a time).
# TIDY_BASE names the commit a change is measured from for `make test`'s
# tidy check (default: the first parent of HEAD, which for a merge is the
# branch merged into).

JOBS            ?= $(shell nproc)
BUILD           ?= build/asan
RELEASE         ?= build/release
FUZZBUILD       ?= build/fuzz
FUZZ_SECONDS    ?= 60
FUZZ_CI_SECONDS ?= 2
ROUTE_PAIRS     ?= 200
TIDY_BASE       ?= HEAD^1
GENERATOR       := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
# In CI a warning fails the build.
WERROR          := $(if $(CI),-DXR_WERROR=ON,)

export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: all deps build test unit lint tidy tidy-changed fuzz fuzz-ci fuzz-build bench bench-run bench-peers peer-check clean \
        run run-build release-build install

all: build

deps:
	@scripts/install-deps

# Line tables are what the sanitizers' stack traces need, at a fraction of
# the compile and link time of full debug information. The benchmarks are
# built in the optimised tree only. Clang builds this tree: it compiles the
# tests in about two thirds of GCC's time and builds the fuzz targets in the
# same tree; the optimised tree is GCC's, so that both compilers' warnings
# are seen.
$(BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DXR_SANITIZE=ON -DXR_DEBUG_INFO=lines \
		-DXR_BENCH=OFF $(WERROR)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

unit: build
	scripts/run-tests $(BUILD) $(JOBS)

# The tests leave much of the processor free (most drawing tests wait for the
# program they drive): the optimised build, the fuzz runs and the tidy check
# run beside them at the lowest priority, in a process group of their own
# (ended when the tests fail), their output kept in $(BUILD)/side-checks.log
# and shown after the tests'. A session of its own is a scheduling group of
# its own, which the kernel shares the processor with the tests' group
# equally whatever its members' nice value: the group itself is given the
# lowest priority.
test: build $(RELEASE)/CMakeCache.txt
	@log=$(BUILD)/side-checks.log; \
	setsid sh -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 "$$@"' side-checks \
	    $(MAKE) --no-print-directory release-build peer-check fuzz-ci tidy-changed >$$log 2>&1 & side=$$!; \
	if scripts/run-tests $(BUILD) $(JOBS); then \
	    wait $$side && checks=0 || checks=$$?; cat $$log; \
	    [ $$checks -eq 0 ] || { echo "make test: the build, fuzz or tidy checks failed (status $$checks)"; exit 1; }; \
	else \
	    kill -TERM -$$side $$side 2>/dev/null; wait $$side; exit 1; \
	fi

# Every file of the tree: the program, tools, tests and fuzz targets from
# $(BUILD), the benchmarks from $(RELEASE). Findings are cached per file
# under $(BUILD)/tidy-cache.
lint tidy: build $(RELEASE)/CMakeCache.txt
	scripts/run-tidy $(BUILD) $(JOBS) --also=$(RELEASE)

# The folders whose files a change touched (since $(TIDY_BASE)), whole: the
# baseline counts findings per folder.
tidy-changed: build $(RELEASE)/CMakeCache.txt
	scripts/run-tidy $(BUILD) $(JOBS) --also=$(RELEASE) --changed=$(TIDY_BASE)

$(FUZZBUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXR_FUZZ=ON \
		$(WERROR)

fuzz-build: deps $(FUZZBUILD)/CMakeCache.txt
	cmake --build $(FUZZBUILD) -j $(JOBS) --target xr_fuzz_all

fuzz: fuzz-build
	scripts/run-fuzz $(FUZZBUILD) $(FUZZ_SECONDS) $(JOBS) $(FUZZBUILD)/fuzz-corpus

# The tests' brief run: every target of the sanitizer build from its seeds
# alone.
fuzz-ci: build
	scripts/run-fuzz $(BUILD) $(FUZZ_CI_SECONDS) $(JOBS)

$(RELEASE)/CMakeCache.txt:
	cmake -S . -B $(RELEASE) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release $(WERROR)

# The display benchmarks draw: without a display they all run under one
# private Xvfb.
bench: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS)
	@if [ -n "$$DISPLAY" ]; then $(MAKE) --no-print-directory bench-run; \
	else scripts/with-xvfb $(MAKE) --no-print-directory bench-run; fi

bench-run:
	@for b in $$(find $(RELEASE)/bench -type f -executable -name 'bench_*' | sort); do \
		echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== bench/route-compare --small $(ROUTE_PAIRS)"; bench/route-compare --small $(ROUTE_PAIRS) --build $(RELEASE)

# The benchmarks that bench/peer-compare runs, and the programs they start.
PEER_TARGETS := bench_navigator bench_nmea bench_http bench_bgxfer bench_kojvm bench_oggvorbisfile bench_hash \
                bench_listdlg mapgen kestrova-probe kestrova-navigator kojvm

bench-peers: $(RELEASE)/CMakeCache.txt
	@scripts/install-deps --peers || echo "bench-peers: the peers could not all be installed; the missing ones are skipped"
	cmake --build $(RELEASE) -j $(JOBS) --target $(PEER_TARGETS)
	@if [ -n "$$DISPLAY" ]; then bench/peer-compare --build $(RELEASE) $(PEER_ARGS); \
	else scripts/with-xvfb bench/peer-compare --build $(RELEASE) $(PEER_ARGS); fi

# The same on tiny inputs, failing when a comparison fails: shows that every
# comparison still runs (not what it costs). A side check of make test.
peer-check: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS) --target $(PEER_TARGETS)
	scripts/with-xvfb bench/peer-compare --build $(RELEASE) --quick --strict

PROGRAMS    := kestrova-navigator launcher kestrova-gpsd-helper serial-nmea-helper
RUN_TARGETS := $(PROGRAMS) kestrova-probe mapgen servicesim-answer updatesim-content xr_shipped_files

# The optimised tree of `make bench`, so that a person sees the program's
# real speed; only what the run needs is built.
run-build: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS) --target $(RUN_TARGETS)

# What `make test` builds optimised: the programs of `make run` and the
# benchmarks.
release-build: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS) --target $(RUN_TARGETS) xr_benches

run: run-build
	RUN_SECONDS="$(RUN_SECONDS)" MAP="$(MAP)" scripts/run-navigator $(RELEASE)

install: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS) --target $(PROGRAMS) xr_shipped_files
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE)

clean:
	rm -rf build
