# Cross-build for 32-bit ARM (armhf, the common Raspberry Pi system) with Debian's
# cross toolchain (crossbuild-essential-armhf) and the armhf development packages
# installed through multiarch (dpkg --add-architecture armhf). Test programs run
# under qemu-arm; scripts/setup.sh installs all of it.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Silences GCC's notes that an ABI changed in GCC 7.1: everything here is built
# by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Multiarch puts the armhf libraries and headers beside the native ones, so the
# search root stays "/"; the library architecture picks the armhf folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must read the armhf .pc files only, never the native ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs run with the multiarch armhf run-time (libc6, libstdc++6 :armhf) that
# the armhf development packages bring. Not "-L /usr/arm-linux-gnueabihf": that
# loader is the cross toolchain's and does not match the multiarch libc, which
# crashes the first thread a program starts.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm)
