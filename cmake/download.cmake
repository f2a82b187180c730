# The one way this project downloads a file: for the build (include(), tavo_download) and for
# scripts/setup.sh (cmake -P):
#   cmake -DURL=... -DFILE=... -DSHA256=... -P cmake/download.cmake
# which exits non-zero with the reason on any failure.

# tavo_download(URL FILE SHA256 RESULT_VARIABLE) downloads URL to FILE unless FILE is already
# there, and sets RESULT_VARIABLE to "" when FILE is there afterwards, else to the reason. The
# download goes to a temporary name beside FILE and becomes FILE, by a rename, only once its
# SHA-256 is SHA256: FILE is whole or absent, whatever stops the download. The hash is checked
# here rather than by file(DOWNLOAD), which would report a failed connection as a hash mismatch
# of an empty file. A lock beside FILE makes builds configured at the same moment (the ABIs of an
# app) download it once: the others say that they wait, wait, then find it.
function(tavo_download url file sha256 result_variable)
  get_filename_component(folder "${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(LOCK "${file}.lock" GUARD FUNCTION TIMEOUT 0 RESULT_VARIABLE lock_status)
  if(NOT lock_status EQUAL 0)
    message(STATUS "Waiting up to 600 s for another build's download of ${file} (it holds ${file}.lock)")
    file(LOCK "${file}.lock" GUARD FUNCTION TIMEOUT 600 RESULT_VARIABLE lock_status)
  endif()
  if(NOT lock_status EQUAL 0)
    set(${result_variable} "could not lock ${file}.lock: ${lock_status}" PARENT_SCOPE)
    return()
  endif()
  if(EXISTS "${file}")
    set(${result_variable} "" PARENT_SCOPE)
    return()
  endif()
  message(STATUS "Downloading ${url} to ${file}")
  set(partial "${file}.part")
  file(REMOVE "${partial}")
  file(DOWNLOAD "${url}" "${partial}" INACTIVITY_TIMEOUT 60 TLS_VERIFY ON STATUS status)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE "${partial}")
    list(GET status 1 reason)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" reason "${reason}")
    set(${result_variable} "${reason}" PARENT_SCOPE)
    return()
  endif()
  file(SHA256 "${partial}" hash)
  if(NOT hash STREQUAL sha256)
    file(REMOVE "${partial}")
    set(${result_variable} "what it gave has SHA-256 ${hash}, expected ${sha256}" PARENT_SCOPE)
    return()
  endif()
  file(RENAME "${partial}" "${file}")
  set(${result_variable} "" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(setting URL FILE SHA256)
    if(NOT ${setting})
      message(FATAL_ERROR "download.cmake: -D${setting}= is missing")
    endif()
  endforeach()
  tavo_download("${URL}" "${FILE}" "${SHA256}" reason)
  if(reason)
    message(FATAL_ERROR "${reason}")
  endif()
endif()
