# Quick start: `make run` shows the viewer, `make check` runs every test.
# Each target first installs whatever Debian packages are missing. `make run`
# builds only the library and the viewer; `make build` and `make check` build
# everything (tests, fixtures, examples). Every test run goes through
# scripts/run-ctest, which gives the tests their own locale and time zone, lists
# the skipped ones and fails on a skip tests/skip_reasons.txt does not list.
# IMAGELIB_WINE32=1 also runs the i686 Windows tests under the 32-bit Wine (which
# adds the i386 architecture); without it they are compiled and linked only.
BUILD ?= build
ASAN_BUILD ?= build-asan
M32_BUILD ?= build-m32
TSAN_BUILD ?= build-tsan
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
ARM64_BUILD ?= build-arm64
S390X_BUILD ?= build-s390x
JOBS  ?= $(shell nproc)
# The windowed runs use SDL's software framebuffer here: the OpenGL path loads the
# system's GL driver, which leaks and is unloaded before the leak check, so its
# leaks cannot be told apart from ours (the plain run keeps the default path).
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/sanitizer.supp:print_suppressions=0 \
	SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

BENCH_BUILD ?= build-bench
BENCH_PHOTOS ?= /usr/share/backgrounds
BENCH_ROUNDS ?= 7

.PHONY: deps build run check check-unit check-sanitized check-tsan check-32bit check-windows \
	check-arm64 check-s390x check-skips deb check-deb bench fuzz clean
IMAGELIB_WINE32 ?=
CTEST = scripts/run-ctest

deps:
	@scripts/install-deps build

# The first run builds only what the viewer needs: the library and the viewer,
# configured without the tests (whose packages it does not install either).
run:
	@scripts/install-deps library
	cmake -S . -B $(BUILD) -G Ninja -DIMAGELIB_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target viewer
	$(BUILD)/viewer/viewer

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DIMAGELIB_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The builds whose skipped tests make check lists at its end.
CHECK_BUILDS = $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(M32_BUILD) $(WIN64_BUILD) $(WIN32_BUILD) \
	$(ARM64_BUILD) $(S390X_BUILD)

check: check-unit check-sanitized check-tsan check-32bit check-windows check-arm64 check-s390x
	@$(MAKE) --no-print-directory check-skips

check-skips:
	@echo "check: skipped tests (build, test, reason from tests/skip_reasons.txt):"
	@for build in $(CHECK_BUILDS); do \
		[ ! -f $$build/skipped-tests.txt ] || cat $$build/skipped-tests.txt; done
	@[ "$(IMAGELIB_WINE32)" = 1 ] || echo "  $(WIN32_BUILD): compiled and linked," \
		"its tests not run (IMAGELIB_WINE32=1 runs them under the 32-bit Wine)"

check-unit: build
	$(CTEST) $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The whole suite again with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer; any report fails the run.
check-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DIMAGELIB_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) $(CTEST) $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600

# The library's calls from many threads at once under ThreadSanitizer: the threads
# test (16 threads) and the rest of the library's tests; any report fails the run.
# Without the SDL backend and the viewer, whose window thread is the facility's own,
# and without SVG: librsvg runs on glib, whose locks ThreadSanitizer cannot see.
check-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DIMAGELIB_SANITIZE_THREADS=ON -DIMAGELIB_WITH_SDL=OFF -DIMAGELIB_BUILD_VIEWER=OFF \
		-DIMAGELIB_WITH_SVG=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		$(CTEST) $(TSAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600 -LE viewer

# The library and the facility's portable core as a 32-bit program (g++ -m32):
# no SDL window (the headless backend), no codec libraries (stb alone),
# GoogleTest built from its sources; the viewer's window tests are left out.
check-32bit: deps
	cmake -S . -B $(M32_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/m32.cmake \
		-DIMAGELIB_WITH_SDL=OFF -DIMAGELIB_WITH_FAST_CODECS=OFF -DIMAGELIB_GTEST_FROM_SOURCE=ON \
		-DIMAGELIB_BUILD_VIEWER=OFF
	cmake --build $(M32_BUILD) -j $(JOBS)
	$(CTEST) $(M32_BUILD) -j $(JOBS) --output-on-failure --timeout 300 -LE viewer

# Windows, cross-built with mingw-w64 (x86_64 and i686) and run under Wine: the
# unit tests, the examples and the viewer's window in Xvfb. The i686 programs run
# with IMAGELIB_WINE32=1, under Debian's 32-bit Wine (the i386 architecture);
# otherwise they are compiled and linked only.
WINDOWS_CMAKE = -G Ninja -DIMAGELIB_GTEST_FROM_SOURCE=ON
check-windows: deps
	@scripts/install-deps windows $(if $(filter 1,$(IMAGELIB_WINE32)),windows32)
	cmake -S . -B $(WIN64_BUILD) $(WINDOWS_CMAKE) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	cmake -S . -B $(WIN32_BUILD) $(WINDOWS_CMAKE) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	scripts/wine-ctest $(WIN64_BUILD) -j $(JOBS) --output-on-failure --timeout 300
	@rm -f $(WIN32_BUILD)/skipped-tests.txt
	@if [ "$(IMAGELIB_WINE32)" = 1 ]; then \
		scripts/wine-ctest $(WIN32_BUILD) -j $(JOBS) --output-on-failure --timeout 300; \
	else echo "check-windows: the i686 build is compiled and linked, its tests not run" \
		"(IMAGELIB_WINE32=1 runs them under the 32-bit Wine)"; fi

# Linux on AArch64 (NEON) and on s390x (big-endian), cross-built with Debian's
# compilers, the whole suite run under qemu-user; the Python and Pillow checks run
# on this machine. The codec libraries: Debian's arm64 packages (multiarch, where
# they install beside this machine's versions; otherwise the build goes without),
# and for s390x those of the library's own PNG, JPEG and zlib paths, lcms2 and
# WebP (the command's tests write WebP), unpacked into the build. Left out under qemu-user: a mapped file cut while read (qemu does not
# pass the SIGBUS on as the kernel does) and the program's own path (it is qemu's).
QEMU_LEAVES_OUT = 'CutWhileRead|ExecutablePath\.NamesTheRunningProgram'
CROSS_CMAKE = -G Ninja -DIMAGELIB_BUILD_TESTS=ON
S390X_CODECS = libturbojpeg0-dev libturbojpeg0 libjpeg62-turbo-dev libjpeg62-turbo \
	libdeflate-dev libdeflate0 zlib1g-dev zlib1g liblcms2-dev liblcms2-2 \
	libwebp-dev libwebp7 libwebpdemux2 libwebpmux3
check-arm64: deps
	@scripts/install-deps arm64
	@scripts/install-deps arm64-codecs || echo "check-arm64: no arm64 codec libraries, built without"
	cmake -S . -B $(ARM64_BUILD) $(CROSS_CMAKE) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	$(CTEST) $(ARM64_BUILD) -j $(JOBS) --output-on-failure --timeout 600 -E $(QEMU_LEAVES_OUT)

check-s390x: deps
	@scripts/install-deps s390x
	scripts/cross-sysroot s390x $(S390X_BUILD)/sysroot $(S390X_CODECS)
	cmake -S . -B $(S390X_BUILD) $(CROSS_CMAKE) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/s390x-linux-gnu.cmake \
		-DIMAGELIB_CROSS_SYSROOT=$(CURDIR)/$(S390X_BUILD)/sysroot
	cmake --build $(S390X_BUILD) -j $(JOBS)
	$(CTEST) $(S390X_BUILD) -j $(JOBS) --output-on-failure --timeout 600 -E $(QEMU_LEAVES_OUT)

# The Debian packages (debian/): libimagelib1, libimagelib-dev, imagelib-tools and
# imagelib-viewer, built with dh and CMake into $(DEB_BUILD), checked by lintian.
# check-deb installs them, builds and runs the examples against /usr, runs the
# command and the viewer, and purges them again (root or sudo).
DEB_BUILD ?= build-deb
deb:
	@scripts/install-deps library deb
	scripts/build-deb $(DEB_BUILD) $(JOBS)

check-deb: deb
	scripts/check-deb $(DEB_BUILD)

# Times the library against its peers on photographs and generated pictures,
# prints the table and writes it to docs/performance.md.
bench: deps
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DIMAGELIB_BUILD_BENCH=ON \
		-DIMAGELIB_BUILD_TESTS=OFF -DIMAGELIB_BUILD_VIEWER=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target imagelib_bench
	@[ -f $(BENCH_BUILD)/corpus/photo_screenshot.png ] && [ -f $(BENCH_BUILD)/corpus/photo_12mp_adobergb.jpg ] && \
		[ -f $(BENCH_BUILD)/corpus/photo_4mp_422.jpg ] || \
		/usr/bin/python3 bench/make_corpus.py $(BENCH_PHOTOS) $(BENCH_BUILD)/corpus
	$(BENCH_BUILD)/bench/imagelib_bench --rounds $(BENCH_ROUNDS) --scratch $(BENCH_BUILD)/scratch \
		--report docs/performance.md $(BENCH_PHOTOS) $(BENCH_BUILD)/corpus

# libFuzzer targets (fuzz/), each run for FUZZ_SECONDS; not part of check.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps build fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DIMAGELIB_BUILD_FUZZ=ON \
		-DIMAGELIB_WITH_SDL=OFF -DIMAGELIB_BUILD_TESTS=OFF -DIMAGELIB_BUILD_VIEWER=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	/usr/bin/python3 fuzz/make_seeds.py $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/formats.tsv
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(M32_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(wildcard build-*/)
