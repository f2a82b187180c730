# Makes the manual page docs/tavo-crypt.1 from its one source, docs/tavo-crypt.md, with pandoc
# (Debian's; the page is committed, so that neither building nor installing needs pandoc):
#   cmake -P cmake/manual.cmake                  rewrites docs/tavo-crypt.1
#   cmake -D output=FILE -P cmake/manual.cmake   writes FILE instead
# The page's header names the project's version and its date, from CHANGELOG.md's newest entry.
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/version.cmake")
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT DEFINED output)
  set(output "${source_dir}/docs/tavo-crypt.1")
endif()
find_program(PANDOC pandoc)
if(NOT PANDOC)
  message(FATAL_ERROR "the manual page is made by pandoc: apt-get install pandoc "
                      "(scripts/setup.sh --tests installs it)")
endif()
execute_process(
  COMMAND "${PANDOC}" --from=markdown --to=man --standalone --shift-heading-level-by=-1
          "--lua-filter=${CMAKE_CURRENT_LIST_DIR}/manual_links.lua"
          "--metadata=date:${TAVO_CHANGELOG_DATE}"
          "--metadata=footer:tavo-crypt ${TAVO_CHANGELOG_VERSION}"
          "--metadata=header:User Commands"
          "--output=${output}.new" "${source_dir}/docs/tavo-crypt.md"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${output}.new")
  message(FATAL_ERROR "pandoc could not make the manual page (${status})")
endif()
file(RENAME "${output}.new" "${output}")
