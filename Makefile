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

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes exactly what the last install wrote, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing to uninstall: $(BUILD)/install_manifest.txt is missing" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do [ -z "$$f" ] || { echo "rm -f $(DESTDIR)$$f"; rm -f -- "$(DESTDIR)$$f"; }; done < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) build-asan build-fuzz
