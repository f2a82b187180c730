# Shared part of the toolchain files for Debian's cross compilers. The including file sets
# TAVO_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and TAVO_CROSS_QEMU (the qemu-user command and
# its options). Test programs run under qemu-user with the target's libraries from the cross
# toolchain's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_CROSS_QEMU} -L /usr/${TAVO_CROSS_TRIPLET})
