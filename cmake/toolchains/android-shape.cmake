# Shared part of the Android-shaped toolchain files (android-*.cmake): the library and its tests
# built as the Android NDK r28 builds them for minSdk 21, by clang and lld 19 (r28's LLVM
# release, and Debian 12's newest), for one Android ABI's instruction set. The C library is
# glibc's, as there is no bionic on these machines: NEEDED names glibc's libc (and, where glibc
# keeps the stack protector's canary there, its dynamic loader) instead of bionic's libc.so.
# The including file sets TAVO_ANDROID_ABI_FLAGS (what the NDK's clang target implies for the
# ABI), optionally TAVO_ANDROID_ABI_LINK_FLAGS, then includes its target's Debian toolchain file.
#
# TAVO_ANDROID_SHAPED tells the project that the toolchain passes the NDK's flags, so that it adds
# none of its own twice (CMakeLists.txt), and the library check that bionic's loader rules apply.
set(TAVO_ANDROID_SHAPED ON)
set(TAVO_CROSS_CLANG ON)

# The NDK's compile flags (build/cmake/android-legacy.toolchain.cmake, the default toolchain file
# that the Android Gradle plugin runs), less -DANDROID: the code sees glibc's headers, not
# bionic's, and must not take Android's paths. It adds -g to every build type; for RelWithDebInfo,
# the type of an app's release variant, it adds nothing else, so that CMake's -O2 -g -DNDEBUG
# apply (the presets build that type).
set(android_compile_flags
  -g -ffunction-sections -fdata-sections -funwind-tables -fstack-protector-strong
  -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security ${TAVO_ANDROID_ABI_FLAGS})
# Its link flags, with what its clang driver adds for an Android target.
set(android_link_flags
  -fuse-ld=lld -Qunused-arguments
  # A 20-byte SHA-1 build ID, which crash tools and symbol upload expect; lld's own is 8 bytes.
  -Wl,--build-id=sha1
  # Below API 30 read-only data shares the code's segment, as older releases' unwinders expect.
  -Wl,--no-rosegment
  -Wl,--no-undefined -Wl,--no-undefined-version -Wl,--fatal-warnings -Wl,--gc-sections
  # 16 KiB pages: r28's default for the 64-bit ABIs, and the project's for every build.
  -Wl,-z,max-page-size=16384
  -Wl,-z,now -Wl,-z,relro
  # Both hash tables: bionic's loader reads DT_GNU_HASH only from API 23 on.
  -Wl,--hash-style=both
  ${TAVO_ANDROID_ABI_LINK_FLAGS})
list(JOIN android_compile_flags " " android_compile_flags)
list(JOIN android_link_flags " " android_link_flags)
foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_INIT "${android_compile_flags}")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${android_link_flags}")
endforeach()
# The archiver and indexer of LTO's archives: the NDK's llvm-ar and llvm-ranlib, which CMake finds
# beside the NDK's clang. CMake 3.18 looks for none of LLVM 19's names that Debian gives them.
foreach(language C CXX)
  set(CMAKE_${language}_COMPILER_AR /usr/bin/llvm-ar-19)
  set(CMAKE_${language}_COMPILER_RANLIB /usr/bin/llvm-ranlib-19)
endforeach()
