# Cross build for the router's ARM system-on-chip (Cortex-A9, ARMv7-A):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake -DRC_TESTS=OFF
# RC_CROSS names the compiler prefix: by default Debian's
# g++-arm-linux-gnueabi (glibc, which needs kernel 3.2 or later); for the
# device's own kernel and C library pass the device toolchain's prefix, e.g.
# -DRC_CROSS=arm-linux-uclibcgnueabi-. ARMv7 is also what makes the
# store's shared 64-bit change counter lock-free (ldrexd/strexd).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
if(NOT RC_CROSS)
  set(RC_CROSS arm-linux-gnueabi-)
endif()
set(CMAKE_CXX_COMPILER ${RC_CROSS}g++)
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mtune=cortex-a9")
# Flash is what the device lacks: its Release build is optimised for size.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Release flags of the device build")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
