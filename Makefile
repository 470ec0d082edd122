# The two quick-start commands and the rest of the project's entry points.
# Each target installs the Debian packages it needs first (after apt-get update).

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
NATIVE_DEPS := build-essential cmake ninja-build zlib1g-dev libdeflate-dev libgtest-dev googletest

.PHONY: demo test build clean

demo: build
	scripts/demo.sh $(BUILD_DIR)/linux/unpacker/Vondrel

build:
	scripts/install-deps.sh $(NATIVE_DEPS)
	cmake -S . -B $(BUILD_DIR)/linux -G Ninja -DCMAKE_BUILD_TYPE=Release -DVONDREL_INFLATER=libdeflate
	cmake --build $(BUILD_DIR)/linux -j $(JOBS)

# Every test runs twice: with the libdeflate inflater of the normal build and with zlib's.
test: build
	cmake -S . -B $(BUILD_DIR)/linux-zlib -G Ninja -DCMAKE_BUILD_TYPE=Release -DVONDREL_INFLATER=zlib
	cmake --build $(BUILD_DIR)/linux-zlib -j $(JOBS)
	ctest --test-dir $(BUILD_DIR)/linux --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_DIR)/linux-zlib --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) demo
