# armeabi-v7a's instruction set, built as the NDK builds it (android-shape.cmake): ARMv7-A,
# Thumb-2 and NEON (which the NDK's clang turns on for every armeabi-v7a build). The float ABI
# stays glibc's armhf, hard-float, where armeabi-v7a is softfp: that changes how floating-point
# arguments are passed between functions (the library passes none), not the instructions. The
# AES-instruction code is built for ARMv8-A and taken at run time (deps/mbedtls/CMakeLists.txt).
set(TAVO_ANDROID_ABI_FLAGS -march=armv7-a -mthumb -mfpu=neon)
include(${CMAKE_CURRENT_LIST_DIR}/android-shape.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
# The tests on a model without the AES instructions and on one with them; the JVM suites on the
# first (the GCC build's run on both).
set(TAVO_CPU_MODELS cortex-a9=tables max=armv8-crypto)
set(TAVO_JVM_CPU_MODELS cortex-a9)
