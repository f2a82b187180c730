# 32-bit Arm: Debian's armhf compiler (clang for android-armeabi-v7a.cmake), whose default is
# ARMv7-A with VFPv3-D16 and Thumb-2, the CPU class of armeabi-v7a. The AES module adds NEON, and
# builds its AES-instruction code for ARMv8-A, taken at run time where the CPU has it
# (deps/mbedtls/CMakeLists.txt).
# Tests run under qemu-arm on each CPU model of TAVO_CPU_MODELS (MODEL=AES_CODE, the AES code
# Mbed TLS must take there; tests/CMakeLists.txt): cortex-a9 and cortex-a15, ARMv7 without the
# AES instructions, and max, ARMv8 with them. The JVM suites, minutes each under qemu, run on one
# model without the instructions and one with them.
set(TAVO_CPU_MODELS cortex-a9=tables cortex-a15=tables max=armv8-crypto)
set(TAVO_JVM_CPU_MODELS cortex-a9 max)
set(TAVO_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAVO_DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TAVO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
