# Front door for the usual commands; CMake does the real work.
BUILD ?= build
TYPE ?= Release
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
PREFIX ?= /usr/local

.PHONY: all build test demo clean bench fuzz asan install uninstall

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=$(TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

test: build
	cd $(BUILD) && ctest --output-on-failure --parallel $$(nproc)

demo: build
	@sh examples/demo.sh $(BUILD)/talquin

# The benchmark against awk and the page cache's floor; BENCH_SIZE=100M for
# a quick run.
BENCH_SIZE ?= 1G
bench: build
	bash bench/run.sh $(BUILD)/talquin $(BENCH_SIZE)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
