# Quick start: `make run` shows the viewer, `make check` runs every test.
# Each target first installs whatever Debian packages are missing.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: deps build run check clean

deps:
	@scripts/install-deps build

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/viewer/viewer

check: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

clean:
	rm -rf $(BUILD)
