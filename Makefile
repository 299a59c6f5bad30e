# Thin wrapper over CMake: `make`, `make test`, `make demo`, `make bench`,
# `make fuzz`, `make install`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DEMO_DIR ?= $(BUILD)/demo-node1

.PHONY: all configure test demo bench fuzz install clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The example node is copied once; later runs keep the messages left there.
demo: all
	@test -d $(DEMO_DIR) || cp -r examples/node1 $(DEMO_DIR)
	@cd $(DEMO_DIR) && $(CURDIR)/$(BUILD)/vexo VEXO.CFG /W /LVEXO.LOG /GG; \
	  echo "vexo ended with exit code $$?"

bench: all
	BUILD=$(BUILD) bench/run.sh

fuzz:
	FUZZ_SECONDS=$${FUZZ_SECONDS:-60} fuzz/run.sh

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
