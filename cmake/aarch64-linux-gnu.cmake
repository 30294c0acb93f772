# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu), in
# the lookup mode of the Android NDK's toolchain file: programs from the machine, but libraries,
# headers and CMake packages only from the target's roots (Debian's aarch64 C library and the
# prefix of target libraries given as SOLAR_TARGET_PREFIX), never the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
if(NOT SOLAR_TARGET_PREFIX)
  set(SOLAR_TARGET_PREFIX "$ENV{SOLAR_TARGET_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${SOLAR_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test binaries run under qemu's user-mode emulator, with the target's loader and libraries (the
# prefix's also for the libraries they load in turn, which a run path does not cover).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
if(SOLAR_TARGET_PREFIX)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${SOLAR_TARGET_PREFIX}/lib)
endif()
