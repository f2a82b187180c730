# tavo_shared_object(TARGET SYMBOL...): links the shared object TARGET as the library's shape
# asks: only the SYMBOLs exported (a generated version script), every static dependency's
# symbols hidden, linked as C so that no C++ runtime is pulled in, RELRO with immediate binding,
# no executable stack, 16 KiB segments, a 20-byte build ID, and every symbol resolved at link time.
function(tavo_shared_object target)
  list(JOIN ARGN "; " exported)
  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
  file(GENERATE OUTPUT "${version_script}" CONTENT "{\n  global: ${exported};\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    LINK_DEPENDS "${version_script}")
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${version_script}"
    "LINKER:--as-needed"
    "LINKER:--exclude-libs,ALL"
    "LINKER:-z,relro,-z,now"
    "LINKER:-z,noexecstack"
    # 16 KiB pages: segments aligned to them, and RELRO padded to end on a 16 KiB boundary (lld
    # pads it to the common page size only), so that a loader on 16 KiB pages protects it whole.
    "LINKER:-z,max-page-size=16384,-z,common-page-size=16384"
    # A 20-byte build ID whatever the linker's default: crash tools and symbol upload match by it.
    "LINKER:--build-id=sha1")
  if(NOT ANDROID)
    # Whatever compiler support code is needed goes in statically (the NDK does this itself).
    target_link_options(${target} PRIVATE -static-libgcc)
  endif()
  # Nothing left for a C++ runtime to provide. (Sanitizer builds leave theirs to the program
  # that loads the object.)
  if(NOT TAVO_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
