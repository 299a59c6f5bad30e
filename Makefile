# Thin wrapper over CMake: `make`, `make test`, `make demo`, `make bench`,
# `make fuzz`, `make install`. Each first has .ci/packages install the Debian
# packages it needs, when some are missing.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DEMO_DIR ?= $(BUILD)/demo-node1
PACKAGES ?= .ci/packages

# A build directory that has been configured with the tests keeps them, so
# its every build needs the test packages too.
TESTS_CONFIGURED = $(shell grep -qs '^VEXO_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && echo yes)

.PHONY: all test demo bench fuzz install clean

all:
	@$(PACKAGES) $(if $(TESTS_CONFIGURED),test,build)
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test:
	@$(PACKAGES) test
	@test -n "$(TESTS_CONFIGURED)" || cmake -S . -B $(BUILD) -DVEXO_TESTS=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The example node is copied once; later runs keep the messages left there.
demo: all
	@test -d $(DEMO_DIR) || cp -r examples/node1 $(DEMO_DIR)
	@cd $(DEMO_DIR) && $(CURDIR)/$(BUILD)/vexo VEXO.CFG /W /LVEXO.LOG /GG; \
	  echo "vexo ended with exit code $$?"

bench: all
	@$(PACKAGES) bench
	BUILD=$(BUILD) bench/run.sh

fuzz:
	@$(PACKAGES) fuzz
	FUZZ_SECONDS=$${FUZZ_SECONDS:-60} fuzz/run.sh

install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)
