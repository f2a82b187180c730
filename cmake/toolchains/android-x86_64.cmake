# x86_64's instruction set, built as the NDK builds it (android-shape.cmake): x86-64 with SSE4.2,
# POPCNT and CMPXCHG16B, its clang's baseline. A native build: the tests run on this machine.
set(TAVO_ANDROID_ABI_FLAGS -msse4.2 -mpopcnt -mcx16)
include(${CMAKE_CURRENT_LIST_DIR}/android-shape.cmake)
set(TAVO_CROSS_TRIPLET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
