# Reads the version as the build does (cmake/version.cmake), from a scratch CHANGELOG.md whose
# newest heading is HEADING, and prints what it found or the build's refusal.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -DHEADING=... -P changelog_heading.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(COPY "${SOURCE_DIR}/cmake/version.cmake" DESTINATION "${SCRATCH}/cmake")
file(WRITE "${SCRATCH}/CHANGELOG.md" "# Changelog\n\n${HEADING}\n\n## 1.0.0 — 2025-06-30\n")
include("${SCRATCH}/cmake/version.cmake")
message(STATUS "version ${TAVO_CHANGELOG_VERSION}, dated ${TAVO_CHANGELOG_DATE}")
