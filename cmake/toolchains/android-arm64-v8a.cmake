# arm64-v8a's instruction set, built as the NDK builds it (android-shape.cmake), with the
# Cortex-A53 erratum 843419 workaround that its clang asks lld for.
set(TAVO_ANDROID_ABI_LINK_FLAGS -Wl,--fix-cortex-a53-843419)
include(${CMAKE_CURRENT_LIST_DIR}/android-shape.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
