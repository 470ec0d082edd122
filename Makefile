# The two quick-start commands and the rest of the project's entry points.
# Each target installs the Debian packages it needs first (after apt-get update).

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# CLI11 and nlohmann/json are the command line's header-only libraries; GLib's development files
# build the test that starts the desktop files through GIO; ccache keeps every compile, so a second
# clone (or CI right after a run on the same machine) compiles little. libfuse 3 and fusermount3
# make and test Vondrel mount.
NATIVE_DEPS := ccache build-essential cmake ninja-build zlib1g-dev libdeflate-dev libgtest-dev googletest \
               libcli11-dev nlohmann-json3-dev pkgconf libglib2.0-dev libfuse3-dev fuse3
# The install and package tests: GIO's command, the MIME database, the desktop file checker, and
# what CPack's Debian generator and lintian need.
INSTALL_TEST_DEPS := libglib2.0-bin shared-mime-info desktop-file-utils dpkg-dev file lintian
# fuse-zip and archivemount: the mount's peers, on the same content as a zip.
BENCH_DEPS := hyperfine libarchive-tools unzip 7zip zip pigz gnuplot-nox time fuse-zip archivemount bc
# dpkg-dev and the archive keyring: the Windows build makes libdeflate from Debian's source package.
WINDOWS_DEPS := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 locales xvfb fonts-wqy-microhei \
                dpkg-dev debian-archive-keyring
# clang-14 with libFuzzer and the sanitizer runtimes; llvm-14 for readable sanitizer traces.
SANITIZE_DEPS := clang-14 libclang-rt-14-dev llvm-14
FUZZ_SECONDS ?= 60

.PHONY: demo check test bench build build-linux build-windows build-sanitize build-tsan fuzz install deb package clean

# The demo needs the program alone.
demo:
	scripts/install-deps.sh $(NATIVE_DEPS)
	cmake --preset linux
	cmake --build --preset demo -j $(JOBS)
	scripts/demo.sh build/linux/unpacker/Vondrel

build: build-linux

# One tree per host and kind of build. The linux and windows trees carry both inflaters: the
# program ships with libdeflate, and the tests that reach the inflater run again against a second
# program (and unit tests) linked with zlib. sanitize builds everything but the benchmark under
# AddressSanitizer and UndefinedBehaviorSanitizer with the fuzz targets; tsan, only the unpacker
# and the tests that exercise its threads.
build-linux: DEPS := $(NATIVE_DEPS)
build-windows: DEPS := $(NATIVE_DEPS) $(WINDOWS_DEPS)
build-sanitize build-tsan: DEPS := $(NATIVE_DEPS) $(SANITIZE_DEPS)
build-linux build-windows build-sanitize build-tsan: build-%:
	scripts/install-deps.sh $(DEPS)
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)

# The everyday run: the Linux and Windows trees, every test once on each host (Windows under Wine),
# against the program as it ships. Nothing runs twice for a second configuration.
CHECK_EXCLUDED_LABELS := zlib|install
check: build-linux build-windows
	ctest --preset linux -j $(JOBS) -LE '$(CHECK_EXCLUDED_LABELS)'
	scripts/with-wineserver.sh build/windows/wineprefix ctest --preset windows -j $(JOBS) -LE '$(CHECK_EXCLUDED_LABELS)'

# Every check: what make check runs, then the tests that inflate again against the second inflater
# (zlib) on both hosts, the install and package tests, the packages a writes on the two hosts
# compared, the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer with a short
# fuzzing pass, and the tests that start a second thread under ThreadSanitizer.
test: check build-sanitize build-tsan
	scripts/install-deps.sh $(INSTALL_TEST_DEPS)
	ctest --preset linux -j $(JOBS) -L '$(CHECK_EXCLUDED_LABELS)'
	scripts/with-wineserver.sh build/windows/wineprefix ctest --preset windows -j $(JOBS) -L zlib
	scripts/with-wineserver.sh build/windows/wineprefix scripts/same-package-on-both-hosts.sh build/linux build/windows
	ctest --preset sanitize -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=600); fails on any finding.
fuzz: build-sanitize
	scripts/fuzz.sh $(FUZZ_SECONDS)

# Not part of test: times the unpacker (and Vondrel.exe under Wine) against the other extractors (a few
# minutes, several GB of disk).
bench: build-linux build-windows
	scripts/install-deps.sh $(BENCH_DEPS)
	cmake --build --preset linux -j $(JOBS) --target bench_programs
	scripts/bench.sh

# make install PREFIX=/usr (default /usr/local), or per user without root: PREFIX="$$HOME/.local".
# The MIME and desktop databases are refreshed when their tools are there (a warning otherwise),
# so that a user without root needs no more packages than the build does.
install: build
	cmake --install build/linux --prefix "$(PREFIX)"

deb: build
	scripts/install-deps.sh dpkg-dev file
	cmake --build --preset linux --target package
	@ls build/linux/vondrel_*_amd64.deb

# The Windows release zip and the Debian package.
package: build-windows deb
	cmake --build --preset windows --target package
	@ls build/windows/Vondrel-*-win64.zip

clean:
	rm -rf build demo
