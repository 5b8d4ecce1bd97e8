# The two quick-start commands: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build and the tests need.
PACKAGES = cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin

.PHONY: all build test demo deps bench clean

all: build

deps:
	@./tools/ensure-packages $(PACKAGES)

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	./tools/demo $(BUILD)

clean:
	rm -rf $(BUILD)
