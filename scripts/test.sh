#!/usr/bin/env bash
# The whole test suite: the native build runs every test; the armhf
# cross-build (the Raspberry Pi's 32-bit system) runs the test programs that
# start no media tool under qemu-arm (tests/CMakeLists.txt says which).
# Build folders: build/ and build-armhf/. Run scripts/setup.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

cmake -S . -B build
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# On an armhf machine the native build above is already the 32-bit one.
if [ "$(dpkg --print-architecture)" != armhf ]; then
  cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
  cmake --build build-armhf -j"$jobs"
  ctest --test-dir build-armhf --output-on-failure -j"$jobs" -LE media
fi
