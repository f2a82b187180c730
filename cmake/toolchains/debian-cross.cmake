# Shared part of the toolchain files for Debian's cross compilers. The including file sets
# TAVO_CROSS_TRIPLET, TAVO_DEBIAN_ARCH (the Debian architecture, for the tests' sysroot),
# CMAKE_SYSTEM_PROCESSOR and TAVO_CROSS_QEMU (the qemu-user command and its options), and may
# set TAVO_CROSS_CLANG to compile with clang instead of GCC. Test programs
# run under qemu-user with the target's libraries from the cross toolchain's folder.
set(CMAKE_SYSTEM_NAME Linux)
if(TAVO_CROSS_CLANG)
  # Clang, as in the Android NDK, for the target with the GCC cross toolchain's libraries, and
  # the LLVM linker as the NDK uses it.
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${TAVO_CROSS_TRIPLET})
  set(CMAKE_CXX_COMPILER_TARGET ${TAVO_CROSS_TRIPLET})
  set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
  set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
else()
  set(CMAKE_C_COMPILER ${TAVO_CROSS_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${TAVO_CROSS_TRIPLET}-g++)
endif()
# The library check reads the library with the cross binutils (installed with the cross
# compiler), named here rather than found: CMake would otherwise take whatever nm or strip it
# finds first, the host's among them, which cannot read the target's files. llvm-objdump 14
# would not decode the crypto extension's instructions without being told the target's features.
foreach(tool nm readelf strip objdump)
  string(TOUPPER "${tool}" tool_variable)
  set(CMAKE_${tool_variable} /usr/bin/${TAVO_CROSS_TRIPLET}-${tool})
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${TAVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_CROSS_QEMU} -L /usr/${TAVO_CROSS_TRIPLET})
