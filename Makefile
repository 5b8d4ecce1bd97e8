# The two quick-start commands: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build needs (BUILD_PACKAGES: enough for `make demo`
# and `make install`), and those the tests add.
BUILD_PACKAGES = cmake g++ make libcli11-dev help2man pkg-config libcairo2-dev librsvg2-dev \
  libpango1.0-dev fonts-dejavu-core libhdf5-dev
TEST_PACKAGES = libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin python3 pkg-config \
  r-base-core r-cran-vegan $(MPI_PACKAGES)
PACKAGES = $(BUILD_PACKAGES) $(TEST_PACKAGES)
# Open MPI, for bcpolar-mpi (built only where it is found).
MPI_PACKAGES = openmpi-bin libopenmpi-dev
# Where `make install` puts the program: PREFIX, under DESTDIR when given.
PREFIX ?= /usr/local
DESTDIR ?=
# The browser tests of report.html: without them those tests are skipped.
BROWSER_PACKAGES = chromium chromium-driver python3-selenium python3-pil

.PHONY: all build test demo deps build-deps install deb test-deb bench bench-whole-run clean mpi test-mpi

all: build

deps:
	@./tools/ensure-packages $(PACKAGES)

build-deps:
	@./tools/ensure-packages $(BUILD_PACKAGES)

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# Configured again each time, so that test packages installed after a
# `make demo` are found.
build: deps $(BUILD)/Makefile
	cmake -S . -B $(BUILD) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@./tools/ensure-packages $(BROWSER_PACKAGES) || echo "The browser tests of report.html will be skipped."
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory python-test

# bcpolar-mpi (mpi/, docs/scale.md) and its tests against bcpolar run.
mpi: build-deps
	@./tools/ensure-packages $(MPI_PACKAGES)
	$(MAKE) $(BUILD)/Makefile
	cmake -S . -B $(BUILD) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target bcpolar bcpolar-mpi

test-mpi: mpi
	cd $(BUILD) && ctest --output-on-failure -R '^mpi_'

# The program and what it installs, without the tests and their packages.
INSTALLED_TARGETS = bcpolar velta_module dialex4 man_pages bash_completion

demo: build-deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	./tools/demo $(BUILD)

install: build-deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, in $(BUILD)/package/; dpkg-shlibdeps (dpkg-dev)
# works out its run-time dependencies.
deb: build-deps $(BUILD)/Makefile
	@./tools/ensure-packages dpkg-dev file
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# Installs the package with dpkg, runs it from another directory, removes
# it (skipped when this machine cannot: not root, or no dpkg).
test-deb: deb
	./tests/install/deb_test.sh $(BUILD)/package

include python/python.mk

clean:
	rm -rf $(BUILD)

# The benchmarks (bench/RESULTS.md): a Release build with -DBCPOLAR_BENCH=ON
# in build-bench/, then every benchmark program in turn. bench/compare-peers
# (scipy and vegan on the same data) is run by hand.
BENCH_BUILD ?= build-bench
BENCH_PROGRAMS = distance_bench ordination_bench report_bench worksheet_bench whole_run engine_vs_module prepare_bench

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBCPOLAR_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(BENCH_PROGRAMS)
	@for p in $(BENCH_PROGRAMS); do \
	  echo "== $$p"; $(BENCH_BUILD)/bin/$$p || exit 1; \
	done

# Whole runs at scale (bench/whole-run-suite): the Release CLI of this tree
# in build-bench/, against BASELINE (another bcpolar CLI, run alternately
# with it) when given, e.g.
#   make bench-whole-run BASELINE=/work/wt/baseline/build-release/bin/bcpolar
# The Markdown tables go to stdout and to build-bench/whole-run.md, the
# progress to stderr; it takes about 6 minutes.
BASELINE ?=
WHOLE_RUN_ARGS ?=

bench-whole-run: build-deps
	@./tools/ensure-packages python3-numpy python3-scipy libbenchmark-dev
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBCPOLAR_BENCH=ON $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bcpolar
	./bench/whole-run-suite --current $(BENCH_BUILD)/bin/bcpolar --markdown $(BENCH_BUILD)/whole-run.md \
	  $(if $(BASELINE),--baseline $(BASELINE)) $(WHOLE_RUN_ARGS)

# The Windows binaries, cross-built with MinGW-w64 into build-windows/, and
# their tests under Wine (which compare a run with the Linux build's).
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES = wine wine64 g++-mingw-w64-x86-64-posix

.PHONY: windows test-windows

$(WINDOWS_BUILD)/Makefile: CMakeLists.txt cmake/mingw-w64-x86_64.cmake
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DBCPOLAR_LINUX_BUILD=$(abspath $(BUILD))

windows:
	@./tools/ensure-packages g++-mingw-w64-x86-64-posix
	$(MAKE) $(WINDOWS_BUILD)/Makefile
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: build
	@./tools/ensure-packages $(WINDOWS_PACKAGES)
	$(MAKE) windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)

# Sanitizers and fuzzing (docs/robustness.md).
#   make asan         the whole test suite under AddressSanitizer and
#                     UndefinedBehaviorSanitizer, in build-asan/
#   make fuzz-replay  every file of fuzz/corpus/ once through its fuzz
#                     target, in the same build
#   make fuzz         libFuzzer campaigns with clang in build-fuzz/, each
#                     target for FUZZ_SECONDS; new inputs go to
#                     build-fuzz/corpus/, crashes to build-fuzz/findings/
#   make fuzz-corpus  rewrites the seed corpora from the test fixtures
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = options_fuzzer worksheet_fuzzer run_fuzzer table_fuzzer
FUZZ_PACKAGES = clang libclang-rt-14-dev
# Requests too large for memory must come back as a failed allocation (the
# module then reports "Out of memory."), not abort the process.
SANITIZER_ENV = ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: asan asan-build fuzz fuzz-build fuzz-replay fuzz-corpus tsan

# ThreadSanitizer over concurrent runs (engines on several threads, TAVEN4
# from two threads), in build-tsan/; any data race fails it.
TSAN_BUILD ?= build-tsan
$(TSAN_BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCPOLAR_TSAN=ON $(CMAKE_FLAGS)

tsan: deps $(TSAN_BUILD)/Makefile
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target concurrency_tests velta_module dialex4
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/bin/concurrency_tests

$(ASAN_BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBCPOLAR_SANITIZE=ON -DBCPOLAR_FUZZ=ON $(CMAKE_FLAGS)

asan-build: deps $(ASAN_BUILD)/Makefile
	cmake --build $(ASAN_BUILD) -j $(JOBS)

asan: asan-build
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

fuzz-replay: asan-build
	@failed=""; for t in $(FUZZ_TARGETS); do \
	  $(SANITIZER_ENV) $(ASAN_BUILD)/bin/$$t $(CURDIR)/fuzz/corpus/$$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz-replay failed:$$failed"; exit 1; fi

fuzz-corpus: asan-build
	$(SANITIZER_ENV) $(ASAN_BUILD)/bin/make_corpus $(CURDIR) $(CURDIR)/fuzz/corpus

$(FUZZ_BUILD)/Makefile: CMakeLists.txt fuzz/CMakeLists.txt
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
	  -DBCPOLAR_SANITIZE=ON -DBCPOLAR_FUZZ=ON \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

fuzz-build:
	@./tools/ensure-packages $(FUZZ_PACKAGES)
	$(MAKE) $(FUZZ_BUILD)/Makefile
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# The targets change their working directory, so every path handed to
# libFuzzer is absolute.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(abspath $(FUZZ_BUILD))/corpus/$$t $(abspath $(FUZZ_BUILD))/findings; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  $(SANITIZER_ENV) $(abspath $(FUZZ_BUILD))/bin/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/findings/$$t- \
	    $(abspath $(FUZZ_BUILD))/corpus/$$t $(CURDIR)/fuzz/corpus/$$t || exit 1; \
	done

# The R package (r/, see r/README and the README's R section).
#   make r        builds the package tarball and installs it into R's library
#   make r-build  the tarball build/r/bcpolar_VERSION.tar.gz, with its own
#                 copy of the engine's sources
#   make r-check  R CMD check --no-manual on that tarball, its tests compared
#                 with the command line of this build; fails on an ERROR or
#                 a WARNING
R_PACKAGES = r-base-dev r-cran-rcpp r-cran-testthat r-cran-vegan
R_BUILD = $(BUILD)/r

.PHONY: r r-build r-check

r-build:
	@./tools/ensure-packages $(R_PACKAGES)
	cd r && sh ./configure && rm -f src/Makevars
	mkdir -p $(R_BUILD)
	rm -f $(R_BUILD)/bcpolar_*.tar.gz
	cd $(R_BUILD) && R CMD build --no-build-vignettes $(CURDIR)/r

r: r-build
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL $(R_BUILD)/bcpolar_*.tar.gz

r-check: build r-build
	cd $(R_BUILD) && rm -rf bcpolar.Rcheck && \
	  BCPOLAR_CLI=$(abspath $(BUILD))/bin/bcpolar MAKEFLAGS=-j$(JOBS) _R_CHECK_FORCE_SUGGESTS_=true \
	  R CMD check --no-manual bcpolar_*.tar.gz
	@if grep -E '^Status: .*(ERROR|WARNING)' $(R_BUILD)/bcpolar.Rcheck/00check.log; then \
	  echo "r-check: R CMD check reported the problems above"; exit 1; fi
