# The reader of a compiler's -v transcript (cmake/prefix_map.cmake) gives the same folders
# whether the lines end in LF or, as on Windows hosts, in CR LF, and none from a transcript that
# lists none.
#   cmake -P include_search_folders.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/prefix_map.cmake")

set(transcript_lines
  "clang version 19.1.7"
  "ignoring nonexistent directory \"/usr/local/include/x86_64-linux-gnu\""
  "#include \"...\" search starts here:"
  "#include <...> search starts here:"
  " /opt/ndk/toolchains/llvm/prebuilt/windows-x86_64/lib/clang/19/include"
  " C:/Users/dev/ndk/sysroot/usr/include/x86_64-linux-android"
  " /Library/Frameworks (framework directory)"
  "End of search list.")
set(expected
  "/opt/ndk/toolchains/llvm/prebuilt/windows-x86_64/lib/clang/19/include"
  "C:/Users/dev/ndk/sysroot/usr/include/x86_64-linux-android"
  "/Library/Frameworks")

set(failures 0)
foreach(line_end "\n" "\r\n")
  string(REPLACE ";" "${line_end}" transcript "${transcript_lines}")
  tavo_include_search_folders(folders "${transcript}${line_end}")
  string(REPLACE "\r" "CR" shown_end "${line_end}")
  string(REPLACE "\n" "LF" shown_end "${shown_end}")
  if(NOT folders STREQUAL expected)
    message(SEND_ERROR "line ends ${shown_end}: read '${folders}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "line ends ${shown_end}: the folders read as listed")
  endif()
endforeach()
tavo_include_search_folders(folders "clang: error: no such file\r\n")
if(NOT folders STREQUAL "")
  message(SEND_ERROR "a transcript without a search list gave '${folders}'")
  math(EXPR failures "${failures} + 1")
endif()
if(failures)
  message(FATAL_ERROR "${failures} transcript(s) misread")
endif()
message(STATUS "every transcript read as listed")
