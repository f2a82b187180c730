# 32-bit Arm as arm-linux-gnueabihf.cmake, compiled by clang, the Android NDK's compiler, for
# ARMv7-A with Thumb-2 and VFPv3-D16 as Debian's armhf GCC defaults to.
set(TAVO_CROSS_CLANG ON)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mthumb -mfpu=vfpv3-d16")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mthumb -mfpu=vfpv3-d16")
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
