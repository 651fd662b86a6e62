# Quick start: `make run` shows the viewer, `make check` runs every test.
# Each target first installs whatever Debian packages are missing.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS  ?= $(shell nproc)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer.supp:print_suppressions=0

.PHONY: deps build run check check-unit check-sanitized clean

deps:
	@scripts/install-deps build

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/viewer/viewer

check: check-unit check-sanitized

check-unit: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The whole suite again with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer; any report fails the run.
check-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DIMAGELIB_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
