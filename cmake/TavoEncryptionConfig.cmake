# The CMake package of libTavoEncryption: the imported target TavoEncryption::TavoEncryption, the
# shared library, with aes_cbc_256.h on its interface.
include("${CMAKE_CURRENT_LIST_DIR}/TavoEncryptionTargets.cmake")
