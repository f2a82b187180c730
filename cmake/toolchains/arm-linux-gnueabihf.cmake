# 32-bit Arm: Debian's armhf compiler, whose default is ARMv7-A with VFPv3-D16 and Thumb-2,
# the CPU class of armeabi-v7a.
# ARMv7 has no AES instructions, so Mbed TLS takes its table code.
set(TAVO_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TAVO_CROSS_QEMU qemu-arm -cpu cortex-a15)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
