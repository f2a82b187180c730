# Folders outside the tree that reach the debug info, for mapping them out of it.

# tavo_compiler_include_dirs(OUT LANGUAGE...): the folders each LANGUAGE's compiler searches for
# <...> headers, in its order, as it prints them with -v: spelled as it records them in the debug
# info (with any "..", which CMake's own list of implicit folders resolves), and each once.
function(tavo_compiler_include_dirs out)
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
    separate_arguments(flags UNIX_COMMAND "${CMAKE_${language}_FLAGS}")
    if(language STREQUAL "CXX")
      set(source_language c++)
    else()
      set(source_language c)
    endif()
    execute_process(
      COMMAND "${CMAKE_${language}_COMPILER}" ${compiler_args} ${flags} -x ${source_language} -E -v /dev/null
      OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT search MATCHES "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list")
      message(FATAL_ERROR "${CMAKE_${language}_COMPILER} -E -v did not list its include folders:\n${search}")
    endif()
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" folder)
      string(REGEX REPLACE " \\(framework directory\\)$" "" folder "${folder}")
      if(NOT folder IN_LIST found)
        list(APPEND found "${folder}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tavo_prefix_map_options(OUT NAME FOLDER...): -ffile-prefix-map options that map FOLDER number i
# (from 1) to NAME-i. The names go by the folders' order, the same wherever the toolchain is; the
# options go shortest folder first, as GCC and clang take the last map that matches, so that a
# folder inside another (the C++ library's in the C library's) keeps its own name.
function(tavo_prefix_map_options out name)
  set(keyed "")
  set(index 0)
  foreach(folder IN LISTS ARGN)
    math(EXPR index "${index} + 1")
    string(LENGTH "${folder}" length)
    math(EXPR key "100000 + ${length}")
    list(APPEND keyed "${key}|${folder}=${name}-${index}")
  endforeach()
  list(SORT keyed)
  set(options "")
  foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^[0-9]+\\|" "" map "${entry}")
    list(APPEND options "-ffile-prefix-map=${map}")
  endforeach()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()
