# The two quick-start commands and the rest of the project's entry points.
# Each target installs the Debian packages it needs first (after apt-get update).

JOBS ?= $(shell nproc)
NATIVE_DEPS := build-essential cmake ninja-build zlib1g-dev libgtest-dev googletest
WINDOWS_DEPS := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 locales xvfb

.PHONY: demo test build build-windows package clean

demo: build
	scripts/demo.sh build/linux/unpacker/Vondrel

build:
	scripts/install-deps.sh $(NATIVE_DEPS)
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

build-windows:
	scripts/install-deps.sh $(NATIVE_DEPS) $(WINDOWS_DEPS)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# Every test: the Linux build, then the Windows build under Wine.
test: build build-windows
	ctest --preset linux -j $(JOBS)
	ctest --preset windows -j $(JOBS)

package: build-windows
	cmake --build --preset windows --target package
	@ls build/windows/Vondrel-*-win64.zip

clean:
	rm -rf build demo
