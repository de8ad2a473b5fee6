# Thin wrapper over CMake; the programs go to $(BUILD) (build/mox).  make,
# make run FILE=..., make test, make sanitize,
# make test-small, make test-mapped, make narrowing, make bench, make fuzz, make install /
# uninstall (PREFIX, DESTDIR), make clean.  Before CMake runs, the Debian
# packages of deps/debian.txt that are missing are installed (NODEPS=1 skips it).
BUILD    ?= build
PREFIX   ?= /usr/local
GEN      := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_ARGS := --output-on-failure -j $(JOBS) $(if $(TEST_FILTER),-R '$(TEST_FILTER)')

all: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)

# The packages first (tools/deps.sh: one dpkg query when all are there; as
# root apt-get installs the missing ones, else it names the command and the
# make stops).  An order-only prerequisite: run once by every make that
# builds, before any configuring, and never a reason to configure again.
# The recursive makes below check in the inner make alone.
# make run needs only the editor's own packages; everything else the tests'.
DEPS_FOR = test
run: DEPS_FOR =
deps:
ifndef NODEPS
	@bash tools/deps.sh$(if $(DEPS_FOR), $(DEPS_FOR))
endif

$(BUILD)/.configured: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	touch $@

# make run FILE=name: builds the editor alone (not the tests) and opens the
# one file FILE names, blanks and quotes included; without FILE, no file.
run: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target mox
	$(abspath $(BUILD))/mox $(if $(FILE),'$(subst ','\'',$(FILE))')

test: all
	cd $(BUILD) && ctest $(CTEST_ARGS)

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DMOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The tests again with the move step and the transfer piece shrunk to a few
# bytes, so that the data crosses their boundaries everywhere.
test-small:
	$(MAKE) test BUILD=build-small CMAKE_FLAGS="-DMOX_SMALL_SIZES=ON"

# The tests again with every file that has bytes mapped instead of read.
test-mapped:
	$(MAKE) test BUILD=build-mapped CMAKE_FLAGS="-DMOX_MAP_ALL=ON"

bench: all
	cmake --build $(BUILD) --target mox_bench -j $(JOBS)
	./$(BUILD)/mox_bench
	bash bench/tty_bytes.sh ./$(BUILD)/mox

# The editor's sources built with clang, failing on any implicit narrowing
# from 64 to 32 bits.
narrowing:
	$(MAKE) all BUILD=build-narrow CMAKE_FLAGS="-DMOX_NARROWING=ON -DCMAKE_CXX_COMPILER=clang++"

# make fuzz FUZZ_TIME=60: builds the libFuzzer targets with clang and runs each
# for FUZZ_TIME seconds on its seed corpus.
FUZZ_TIME ?= 60
fuzz:
	cmake -S . -B build-fuzz $(GEN) -DMOX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz --target fuzz_all -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_TIME)

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/mox $(DESTDIR)$(PREFIX)/bin/moxview \
	      $(DESTDIR)$(PREFIX)/share/man/man1/mox.1 $(DESTDIR)$(PREFIX)/share/man/man1/moxview.1

clean:
	rm -rf build build-asan build-small build-mapped build-fuzz build-narrow

.PHONY: all deps run test sanitize test-small test-mapped narrowing bench fuzz install uninstall clean
