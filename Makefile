# Front door for the usual commands; CMake does the real work.
BUILD ?= build
TYPE ?= Release
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
PREFIX ?= /usr/local

.PHONY: all build test demo clean bench fuzz asan tsan install uninstall package
.PHONY: fuzz-build fuzz-replay format shellcheck
.PHONY: check-source check-layers check-format check-state

all: build

# $(call configure,DIR,ARGUMENTS) configures DIR with cmake unless it was
# configured with exactly these arguments before (DIR/configure-arguments
# keeps them). Other arguments start from an empty cache, so that a later
# `make TYPE=Debug` takes effect and a flag dropped from CMAKE_FLAGS is gone;
# the objects whose commands stay the same are not built again.
define configure
@set -- $(GENERATOR) $(2); \
arguments=$$(printf '%s\n' "$$@"); \
if [ -f $(1)/CMakeCache.txt ] && [ "$$arguments" = "$$(cat $(1)/configure-arguments 2>/dev/null)" ]; then exit 0; fi; \
rm -f $(1)/CMakeCache.txt $(1)/configure-arguments; \
echo "cmake -S . -B $(1) $$*"; \
cmake -S . -B $(1) "$$@" && printf '%s\n' "$$arguments" >$(1)/configure-arguments
endef

CONFIGURE_ARGUMENTS = -DCMAKE_BUILD_TYPE=$(TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build:
	$(call configure,$(BUILD),$(CONFIGURE_ARGUMENTS))
	cmake --build $(BUILD) --parallel

test: build
	cd $(BUILD) && ctest --output-on-failure --parallel $$(nproc)

# The tool alone, then a run of it: a first look needs none of the tests,
# which make test builds.
demo:
	$(call configure,$(BUILD),$(CONFIGURE_ARGUMENTS))
	cmake --build $(BUILD) --target talquin --parallel
	@sh examples/demo.sh $(BUILD)/talquin

# The benchmark against the write floors of ../shared/bench (outfloor.c and
# pfloor.c), awk, variants of the table, a terminal, a 1 KB table and table
# sizes, on 2, 5 and every core; BENCH_SIZE=100M for a quick run,
# BASELINE=<git revision> to time the tool before a change too; RUNS, TABLES,
# CORES and the other settings at the top of bench/run.sh come from the
# command line.
BENCH_SIZE ?= 1G
BASELINE ?=
bench: build
	BASELINE=$(BASELINE) bash bench/run.sh $(BUILD)/talquin $(BENCH_SIZE)

# The Debian package talquin_<version>_<arch>.deb, in $(BUILD)/package/.
package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/package/*.deb

# Where an install goes: DESTDIR and the prefix, made absolute, as the
# install's kept manifest is named by them (CMakeLists.txt).
INSTALL_DESTDIR = $(if $(DESTDIR),$(abspath $(DESTDIR)))
INSTALL_PLACE = $(INSTALL_DESTDIR)$(abspath $(PREFIX))

install: build
	DESTDIR='$(INSTALL_DESTDIR)' cmake --install $(BUILD) --prefix '$(abspath $(PREFIX))'

# Removes exactly what the install into this PREFIX (and DESTDIR) wrote, as
# its kept manifest lists it, then the directories that only this project
# uses (those named talquin, share/doc/talquin), once nothing else is left
# in them, and the manifest itself.
uninstall:
	@manifest=$(BUILD)/install_manifests/$$(printf '%s' '$(INSTALL_PLACE)' | sha256sum | cut -c1-64); \
	if [ ! -f "$$manifest" ]; then \
	  echo "nothing to uninstall: $(BUILD) has installed nothing into $(INSTALL_PLACE)" >&2; exit 1; \
	fi; \
	while IFS= read -r f || [ -n "$$f" ]; do [ -z "$$f" ] || { echo "rm -f $$f"; rm -f -- "$$f"; }; done <"$$manifest"; \
	sed -n 's|/[^/]*$$||p' "$$manifest" | grep '/talquin$$' | sort -u | \
	  while IFS= read -r d; do ! rmdir -- "$$d" 2>/dev/null || echo "rmdir $$d"; done; \
	rm -f -- "$$manifest"

# The libFuzzer targets of tests/fuzz, each for FUZZ_SECONDS (needs clang).
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Each fuzz target once over its kept corpus, no new inputs (a ctest test per
# target; CI runs this).
fuzz-replay: fuzz-build
	cd build-fuzz && ctest --output-on-failure --parallel $$(nproc)

fuzz-build:
	$(call configure,build-fuzz,-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALQUIN_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS))
	cmake --build build-fuzz --parallel

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a Debug build (check-state reads its objects).
ASAN_ARGUMENTS = -DCMAKE_BUILD_TYPE=Debug -DTALQUIN_SANITIZE=ON $(CMAKE_FLAGS)
asan:
	$(call configure,build-asan,$(ASAN_ARGUMENTS))
	cmake --build build-asan --parallel
	cd build-asan && ctest --output-on-failure --parallel $$(nproc)

# The whole test suite under ThreadSanitizer: the survey and record threads.
tsan:
	$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALQUIN_TSAN=ON $(CMAKE_FLAGS))
	cmake --build build-tsan --parallel
	cd build-tsan && ctest --output-on-failure --parallel $$(nproc)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz

# Lays out the sources as .clang-format says.
CLANG_FORMAT ?= clang-format
FORMAT_FILES = $$(find src tests -name '*.cpp' -o -name '*.hpp') bench/*.cpp
format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

# The files of make format laid out already; each line that is not is named
# with its file and line.
check-format:
	$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)

# The checks of the source tree, each finding named with its file and line:
# the layers and the include cycles, the format, the state records.
check-source: check-layers check-format check-state

# The includes of src/ run down the layers of tools/layers.txt and form no
# cycle.
check-layers:
	python3 tools/check_layers.py src
	python3 tools/include_cycles.py src

# ARCHITECTURE.md's table "The state of a run" against what lasts for the run
# in the objects of make asan's Debug build, which is brought up to date
# first as make asan builds it (give both the same CMAKE_FLAGS).
check-state:
	$(call configure,build-asan,$(ASAN_ARGUMENTS))
	cmake --build build-asan --target talquin_core --parallel
	python3 tools/check_state_records.py build-asan

# Every shell script of the project through shellcheck.
SHELL_SCRIPTS = .ci/run tools/count_globals.sh bench/run.sh examples/demo.sh tests/e2e/*.sh tests/terminal/*.sh tests/fuzz/run.sh
shellcheck:
	shellcheck -x $(SHELL_SCRIPTS)
