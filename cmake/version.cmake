# The project's version is the newest entry of CHANGELOG.md, its first "## " heading:
# "## X.Y.Z — DATE", DATE being the release day (YYYY-MM-DD) or "unreleased" until then.
# Sets TAVO_CHANGELOG_VERSION and TAVO_CHANGELOG_DATE: the build, `tavo-crypt --version`, the
# CMake package and the manual page's header all take the version from here (docs/versions.md).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md" tavo_headings REGEX "^## " ENCODING UTF-8)
# A new version configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md")
list(GET tavo_headings 0 tavo_newest)
if(NOT tavo_newest MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) — ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]|unreleased)$")
  message(FATAL_ERROR "CHANGELOG.md: the newest entry's heading is '${tavo_newest}', not "
                      "'## X.Y.Z — YYYY-MM-DD' or '## X.Y.Z — unreleased' (docs/versions.md)")
endif()
set(TAVO_CHANGELOG_VERSION "${CMAKE_MATCH_1}")
set(TAVO_CHANGELOG_DATE "${CMAKE_MATCH_2}")
unset(tavo_headings)
unset(tavo_newest)
