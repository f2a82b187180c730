# Shared part of the toolchain files for a target of Debian's toolchains. The including file sets
# TAVO_CROSS_TRIPLET (the target's GNU triplet), and for a cross build TAVO_DEBIAN_ARCH (the
# Debian architecture, for the tests' sysroot), CMAKE_SYSTEM_PROCESSOR and TAVO_CROSS_QEMU (the
# qemu-user command and its options); a native build (android-x86_64.cmake) sets no qemu. It may
# set TAVO_CROSS_CLANG to compile with clang-19 for the triplet instead of with GCC. Test programs
# run under qemu-user with the target's libraries from the cross toolchain's folder.
if(TAVO_CROSS_CLANG)
  # Clang for the target, with the GCC cross toolchain's libraries.
  set(CMAKE_C_COMPILER clang-19)
  set(CMAKE_CXX_COMPILER clang++-19)
  set(CMAKE_C_COMPILER_TARGET ${TAVO_CROSS_TRIPLET})
  set(CMAKE_CXX_COMPILER_TARGET ${TAVO_CROSS_TRIPLET})
else()
  set(CMAKE_C_COMPILER ${TAVO_CROSS_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${TAVO_CROSS_TRIPLET}-g++)
endif()
# The triplet's binutils (installed with the cross compiler) make the static archives, and the
# library check reads the library with them. They are named here rather than found: CMake would
# otherwise take whatever ar or strip it finds first (an LLVM release's where one is installed,
# the host's), which may not read the target's files. llvm-objdump 14 would not decode the
# crypto extension's instructions without being told the target's features.
foreach(tool ar ranlib nm readelf strip objdump)
  string(TOUPPER "${tool}" tool_variable)
  set(CMAKE_${tool_variable} /usr/bin/${TAVO_CROSS_TRIPLET}-${tool})
endforeach()
if(NOT TAVO_CROSS_QEMU)
  return()
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_CROSS_QEMU} -L /usr/${TAVO_CROSS_TRIPLET})
