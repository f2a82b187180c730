/* Which AES code Mbed TLS runs on this CPU, asked the way its aes.c decides. */
#include "aes_path.h"

#include "aesce.h"
#include "aesni.h"

const char *mbedtls_aes_path(void)
{
#if defined(MBEDTLS_AESNI_HAVE_CODE)
    if (mbedtls_aesni_has_support(MBEDTLS_AESNI_AES)) {
        return "aes-ni";
    }
#endif
#if defined(MBEDTLS_AESCE_HAVE_CODE)
    if (MBEDTLS_AESCE_HAS_SUPPORT()) {
        return "armv8-crypto";
    }
#endif
    return "tables";
}
