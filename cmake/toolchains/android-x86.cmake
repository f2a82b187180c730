# x86's instruction set, built as the NDK builds it (android-shape.cmake): i686 with SSSE3, its
# clang's baseline, and the stack realignment it adds below API 24 (x86 devices of those releases
# entered functions with a misaligned stack). Mbed TLS takes AES-NI where the CPU reports it.
# Linked against Debian's i686 cross glibc; tests run under qemu-i386 on each CPU model of
# TAVO_CPU_MODELS (tests/CMakeLists.txt): n270, an Atom of the first x86 phones' core, SSSE3
# without AES-NI, and max, with AES-NI. (Its sysroot has no JVM.)
set(TAVO_CPU_MODELS n270=tables max=aes-ni)
set(TAVO_ANDROID_ABI_FLAGS -march=i686 -mssse3 -mstackrealign)
include(${CMAKE_CURRENT_LIST_DIR}/android-shape.cmake)
set(TAVO_CROSS_TRIPLET i686-linux-gnu)
set(TAVO_DEBIAN_ARCH i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The loader must take the cross glibc's libraries, of its own release: qemu would otherwise find
# the host's i386 libc (of libc6-i386) first, whose private interface to ld.so may differ.
set(TAVO_CROSS_QEMU qemu-i386 -E LD_LIBRARY_PATH=/usr/${TAVO_CROSS_TRIPLET}/lib)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
