# Thin wrapper over CMake: `make`, `make test`, `make demo`, `make bench`,
# `make fuzz`, `make install`, and `make deb` for the Debian package. Each
# first has .ci/packages install the Debian packages it needs, when some are
# missing.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DEMO_DIR ?= $(BUILD)/demo-node1
PACKAGES ?= .ci/packages

# A build directory that has been configured with the tests keeps them, so
# its every build needs the test packages too.
TESTS_CONFIGURED = $(shell grep -qs '^VEXO_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && echo yes)

.PHONY: all test demo bench fuzz install deb clean

all:
	@$(PACKAGES) $(if $(TESTS_CONFIGURED),test,build)
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test:
	@$(PACKAGES) test
	@test -n "$(TESTS_CONFIGURED)" || cmake -S . -B $(BUILD) -DVEXO_TESTS=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && status=0 && ctest --output-on-failure -j $(JOBS) --timeout 300 || status=$$?; \
	  $(CURDIR)/tests/skipped.sh . ; exit $$status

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

# The Debian package, built by dpkg-buildpackage in a copy of the files git
# tracks (as they are in the work tree, so a new file goes in once it is
# added), away from everything built here. The source package (.dsc and
# .tar.xz), the .deb, its -dbgsym, the .buildinfo and the .changes land in
# $(BUILD)/, and lintian checks them all.
# DEB_BUILD_OPTIONS=nocheck leaves the tests and the packages they need out.
DEB_NOCHECK = $(filter nocheck,$(DEB_BUILD_OPTIONS))
DEB_TREE = $(BUILD)/deb/vexo

# The package asks for the C library and libtelnet of the release it is
# built on, so its version says which release that is (2.15~deb12u1 on
# Debian 12, 2.15~ubuntu24.04.1 on Ubuntu 24.04), and apt can tell one
# release's build from another's; the version before the ~ is the
# program's. On a release without a number (testing, unstable) it stays.
DEB_RELEASE = $(shell . /etc/os-release 2>/dev/null; \
  case "$$ID:$$VERSION_ID" in \
    (debian:?*) echo "~deb$${VERSION_ID}u1 $$VERSION_CODENAME" ;; \
    (ubuntu:?*) echo "~ubuntu$$VERSION_ID.1 $$VERSION_CODENAME" ;; \
  esac)

deb:
	@$(PACKAGES) deb $(if $(DEB_NOCHECK),,test)
	rm -rf $(BUILD)/deb $(BUILD)/vexo_* $(BUILD)/vexo-dbgsym_*
	mkdir -p $(DEB_TREE)
	git ls-files -z | tar -c --null -T - --ignore-failed-read | tar -x -C $(DEB_TREE)
	[ -z "$(DEB_RELEASE)" ] || sed -i '1s/^vexo (\([^)~]*\)) [^;]*;/vexo (\1$(word 1,$(DEB_RELEASE))) $(word 2,$(DEB_RELEASE));/' \
	  $(DEB_TREE)/debian/changelog
	cd $(DEB_TREE) && dpkg-buildpackage -us -uc -J$(JOBS) $(if $(DEB_NOCHECK),-Pnocheck)
	find $(BUILD)/deb -maxdepth 1 -type f -exec mv -t $(BUILD) {} +
	rm -rf $(BUILD)/deb
	lintian --fail-on error,warning $(BUILD)/vexo_*.changes

clean:
	rm -rf $(BUILD)
