# What `cmake --install BUILD --prefix PREFIX` puts in PREFIX, in three components that
# `--component NAME` installs one at a time:
#   Runtime      lib/libTavoEncryption.so, and LICENSE with the third-party notices in
#                share/doc/TavoEncryption/
#   Development  include/aes_cbc_256.h and the CMake package in lib/cmake/TavoEncryption/:
#                find_package(TavoEncryption CONFIG) gives the target TavoEncryption::TavoEncryption
#   Tool         bin/tavo-crypt (the codec linked in, no library needed) and its manual
#                page in share/man/man1/; the SQLite extension, where it is built, as
#                lib/TavoEncryption/tavo_sqlite.so
# (The folders are GNUInstallDirs': lib/ is lib64/ or lib/<multiarch>/ where the system has
# them.) Installed files name one another relative to their own place, so a prefix can be moved
# or copied whole.

# A project that builds this one as a subproject installs it only if it asks to.
option(TAVO_INSTALL "Give cmake --install the library, its header and CMake package, and the tool"
       ${TAVO_TOP_LEVEL})
if(NOT TAVO_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS TavoEncryption EXPORT TavoEncryptionTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES LICENSE THIRD_PARTY_NOTICES.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT Runtime)

install(FILES codec/include/aes_cbc_256.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
set(package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/TavoEncryption")
install(EXPORT TavoEncryptionTargets NAMESPACE TavoEncryption:: DESTINATION "${package_dir}"
        COMPONENT Development)
# A package serves any caller that asks for a version of its own major version, and only a build
# for the caller's ABI (cmake/TavoEncryptionConfigVersion.cmake.in).
write_basic_package_version_file("${PROJECT_BINARY_DIR}/TavoEncryptionReleaseVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
configure_file(cmake/TavoEncryptionConfigVersion.cmake.in "${PROJECT_BINARY_DIR}/TavoEncryptionConfigVersion.cmake" @ONLY)
install(FILES cmake/TavoEncryptionConfig.cmake "${PROJECT_BINARY_DIR}/TavoEncryptionConfigVersion.cmake"
              "${PROJECT_BINARY_DIR}/TavoEncryptionReleaseVersion.cmake"
        DESTINATION "${package_dir}" COMPONENT Development)

if(TARGET tavo_crypt)
  install(TARGETS tavo_crypt RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Tool)
  install(FILES docs/tavo-crypt.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT Tool)
endif()
# The SQLite extension is a tool for whoever supports an app, never part of the app's library.
if(TARGET tavo_sqlite)
  install(TARGETS tavo_sqlite LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/TavoEncryption" COMPONENT Tool)
endif()
