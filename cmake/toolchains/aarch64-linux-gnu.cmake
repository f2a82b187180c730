# 64-bit Arm (ARMv8-A), the CPU class of arm64-v8a. Tests, the JVM suites too, run under
# qemu-aarch64 on its max model (TAVO_CPU_MODELS, tests/CMakeLists.txt): every model of qemu 7.2
# has the Armv8 crypto extensions, which Mbed TLS detects at run time and uses.
set(TAVO_CPU_MODELS max=armv8-crypto)
set(TAVO_JVM_CPU_MODELS max)
set(TAVO_CROSS_TRIPLET aarch64-linux-gnu)
set(TAVO_DEBIAN_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
