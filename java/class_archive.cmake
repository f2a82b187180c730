# Makes the class-data sharing archive of the tool's classes: runs the tool once on the JVM that
# will run it, with the class path that the launcher gives, through encryption, decryption and a
# failed record, and has the JVM write the classes it loaded at exit. Beside the archive, the
# JVM's runtime version and architecture from its release file and the archive's size, which the
# launcher compares with its own JVM's and the archive's before it passes the archive on.
#   cmake -DJAVA=... -DJARS=FOLDER -DLIBRARY_DIR=... -DARCHIVE=... -P class_archive.cmake
get_filename_component(java_home "${JAVA}" REALPATH)
get_filename_component(java_home "${java_home}" DIRECTORY)
get_filename_component(java_home "${java_home}" DIRECTORY)
file(REMOVE "${ARCHIVE}" "${ARCHIVE}.jvm")
if(NOT EXISTS "${java_home}/release")
  message(STATUS "No class archive: ${java_home} has no release file to tell its JVM by")
  return()
endif()
file(STRINGS "${java_home}/release" runtime REGEX "^(JAVA_RUNTIME_VERSION|OS_ARCH)=")
list(SORT runtime)
string(REPLACE ";" " " runtime "${runtime}")
string(REPLACE "\"" "" runtime "${runtime}")

set(command "${JAVA}" --enable-native-access=ALL-UNNAMED -Dtavo.launcher=yes "-Djava.library.path=${LIBRARY_DIR}"
            -cp "${JARS}/tavo-encryption.jar:${JARS}/tavo-crypt.jar")
set(tool com.zel.tavo.tool.TavoCrypt)
set(work "${ARCHIVE}.work")
file(WRITE "${work}" "a text\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TAVO_KEY=key ${command} ${tool} encrypt --lines
                INPUT_FILE "${work}" OUTPUT_VARIABLE record RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The tool failed (${status}) to encrypt a record for its class archive")
endif()
# A record, one under another key (which fails), an empty one.
file(WRITE "${work}" "${record}U0o5yK3fW6qKXPdLzb2aZw==\n\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TAVO_KEY=key ${command} -XX:ArchiveClassesAtExit=${ARCHIVE}
                        -Xlog:cds=off -Xlog:cds+dynamic=off ${tool} decrypt --lines
                INPUT_FILE "${work}" OUTPUT_QUIET ERROR_QUIET)
file(REMOVE "${work}")
if(NOT EXISTS "${ARCHIVE}")
  message(FATAL_ERROR "The JVM ${JAVA} wrote no class archive")
endif()
# And its size: a JVM given a cut archive (a copy that ran out of room) can crash as it maps it.
file(SIZE "${ARCHIVE}" size)
file(WRITE "${ARCHIVE}.jvm" "${runtime} SIZE=${size}\n")
