# Folders outside the tree that reach the debug info, for mapping them out of it.

# tavo_compiler_include_dirs(OUT LANGUAGE...): the folders each LANGUAGE's compiler searches for
# <...> headers, in its order, as it prints them with -v: spelled as it records them in the debug
# info (with any "..", which CMake's own list of implicit folders resolves), and each once. The
# compiler preprocesses an empty file that configure writes itself, so that nothing of the host's
# is needed (no /dev/null, no shell): configure runs the same on every host CMake runs on.
function(tavo_compiler_include_dirs out)
  set(empty_source "${PROJECT_BINARY_DIR}/CMakeFiles/tavo_empty_source")
  if(NOT EXISTS "${empty_source}")
    file(WRITE "${empty_source}" "")
  endif()
  set(found "")
  foreach(language IN LISTS ARGN)
    set(compiler_args "")
    if(CMAKE_${language}_COMPILER_TARGET)
      list(APPEND compiler_args "${CMAKE_${language}_COMPILE_OPTIONS_TARGET}${CMAKE_${language}_COMPILER_TARGET}")
    endif()
    if(CMAKE_${language}_COMPILER_EXTERNAL_TOOLCHAIN)
      list(APPEND compiler_args
           "${CMAKE_${language}_COMPILE_OPTIONS_EXTERNAL_TOOLCHAIN}${CMAKE_${language}_COMPILER_EXTERNAL_TOOLCHAIN}")
    endif()
    if(CMAKE_SYSROOT)
      list(APPEND compiler_args "${CMAKE_${language}_COMPILE_OPTIONS_SYSROOT}${CMAKE_SYSROOT}")
    endif()
    # The flags as the host's shell would split them, the way the build passes them.
    separate_arguments(flags NATIVE_COMMAND "${CMAKE_${language}_FLAGS}")
    if(language STREQUAL "CXX")
      set(source_language c++)
    else()
      set(source_language c)
    endif()
    execute_process(
      COMMAND "${CMAKE_${language}_COMPILER}" ${compiler_args} ${flags} -x ${source_language} -E -v "${empty_source}"
      OUTPUT_QUIET ERROR_VARIABLE transcript RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CMAKE_${language}_COMPILER} -E -v failed:\n${transcript}")
    endif()
    tavo_include_search_folders(folders "${transcript}")
    if(NOT folders)
      message(FATAL_ERROR "${CMAKE_${language}_COMPILER} -E -v did not list its include folders:\n${transcript}")
    endif()
    foreach(folder IN LISTS folders)
      if(NOT folder IN_LIST found)
        list(APPEND found "${folder}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tavo_include_search_folders(OUT TRANSCRIPT): the <...> folders that a compiler's -v TRANSCRIPT
# lists, in its order; empty when it lists none. Lines may end in CR LF, as on Windows hosts.
function(tavo_include_search_folders out transcript)
  string(REPLACE "\r\n" "\n" transcript "${transcript}")
  set(folders "")
  if(transcript MATCHES "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" folder)
      string(REGEX REPLACE " \\(framework directory\\)$" "" folder "${folder}")
      list(APPEND folders "${folder}")
    endforeach()
  endif()
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# tavo_numbered_prefix_maps(OUT NAME FOLDER...): maps FOLDER=NAME-i of FOLDER number i (from 1),
# for tavo_prefix_map_options. The names go by the folders' order, the same wherever the
# toolchain is.
function(tavo_numbered_prefix_maps out name)
  set(maps "")
  set(index 0)
  foreach(folder IN LISTS ARGN)
    math(EXPR index "${index} + 1")
    list(APPEND maps "${folder}=${name}-${index}")
  endforeach()
  set(${out} "${maps}" PARENT_SCOPE)
endfunction()

# tavo_prefix_map_options(OUT MAP...): -ffile-prefix-map options for the maps FOLDER=NAME, shortest
# folder first, as GCC and clang take the last map that matches, so that a folder inside another
# (the C++ library's in the C library's, an app's build folder in the source tree) keeps its own
# name.
function(tavo_prefix_map_options out)
  set(keyed "")
  foreach(map IN LISTS ARGN)
    string(FIND "${map}" "=" name_start REVERSE)
    math(EXPR key "100000 + ${name_start}")
    list(APPEND keyed "${key}|${map}")
  endforeach()
  list(SORT keyed)
  set(options "")
  foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^[0-9]+\\|" "" map "${entry}")
    list(APPEND options "-ffile-prefix-map=${map}")
  endforeach()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()
