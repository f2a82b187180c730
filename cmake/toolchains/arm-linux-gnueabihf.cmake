# 32-bit Arm: Debian's armhf compiler (clang for android-armeabi-v7a.cmake), whose default is
# ARMv7-A with VFPv3-D16 and Thumb-2, the CPU class of armeabi-v7a. The AES module adds NEON, and
# builds its AES-instruction code for ARMv8-A, taken at run time where the CPU has it
# (deps/mbedtls/CMakeLists.txt).
# Tests run under qemu-arm on the CPU model named by the environment variable QEMU_CPU
# (cortex-a9, cortex-a15: ARMv7, no AES instructions; max: ARMv8 with them; unset: qemu's
# default, which has them).
set(TAVO_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAVO_DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TAVO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
