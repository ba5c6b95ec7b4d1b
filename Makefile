# Front door for the usual commands; CMake does the real work.
BUILD ?= build
TYPE ?= Release
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
PREFIX ?= /usr/local

.PHONY: all build test demo clean bench fuzz asan tsan install uninstall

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
# a quick run, BASELINE=<git revision> to time the tool before a change too.
BENCH_SIZE ?= 1G
BASELINE ?=
bench: build
	BASELINE=$(BASELINE) bash bench/run.sh $(BUILD)/talquin $(BENCH_SIZE)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes exactly what the last install wrote, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing to uninstall: $(BUILD)/install_manifest.txt is missing" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do [ -z "$$f" ] || { echo "rm -f $(DESTDIR)$$f"; rm -f -- "$(DESTDIR)$$f"; }; done < $(BUILD)/install_manifest.txt

# The libFuzzer targets of tests/fuzz, each for FUZZ_SECONDS (needs clang).
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALQUIN_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz --parallel
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTALQUIN_SANITIZE=ON
	cmake --build build-asan --parallel
	cd build-asan && ctest --output-on-failure --parallel $$(nproc)

# The whole test suite under ThreadSanitizer: the survey and record threads.
tsan:
	cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALQUIN_TSAN=ON
	cmake --build build-tsan --parallel
	cd build-tsan && ctest --output-on-failure --parallel $$(nproc)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
