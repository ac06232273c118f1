# SPDX-License-Identifier: MIT
# Brevoly: set-up, build, tests and benchmarks from a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180

.PHONY: all deps build build-asan build-fuzz test test-fast test-asan test-fuzz fuzz run bench install clean

all: build

deps:
	@tools/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBREVOLY_SANITIZE=ON -DBREVOLY_BUILD_BENCH=OFF $(CMAKE_ARGS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The fuzz targets (clang, libFuzzer + ASan + UBSan), a project of their own over src/.
$(FUZZ_BUILD)/build.ninja:
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every test, in the Release build and again under AddressSanitizer + UBSan, then a short
# run of each fuzz target.
test: test-fast test-asan test-fuzz

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# About a minute of each fuzz target.
test-fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) 60

# Each fuzz target for FUZZ_SECONDS (what it learns stays in $(FUZZ_BUILD)/corpus/).
fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Converts FILES (or a fresh copy of examples/ into out/), building only brevoly-convert.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target brevoly-convert -j $(JOBS)
	@tools/run.sh $(BUILD)/brevoly-convert $(FILES)

# Throughput and memory against the same-run figures of peer tools.
bench: build
	@bench/run.sh $(BUILD)

# Installs both programs, their manuals and shell completion, the desktop entry and the
# icons into PREFIX (/usr/local by default), staged under DESTDIR when it is given (as a
# package is built). Builds only what is installed. The desktop's caches are refreshed only
# for an install into the system itself (no DESTDIR, PREFIX /usr or /usr/local).
install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target installed_files -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(abspath $(PREFIX))")

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
