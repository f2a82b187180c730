/*
 * Built against the library (an installed package, or a subproject): encrypts texts on each
 * side of the block boundaries through it, checks the ciphertext against OpenSSL's AES-256-CBC
 * with PKCS#7 padding under the IV given, and decrypts it back.
 *   consumer IV    (the library's IV, 32 hex digits)
 */
#include <aes_cbc_256.h>

#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void fail(size_t length, const char *what) {
    fprintf(stderr, "consumer: FAILED: %zu-byte text: %s\n", length, what);
    failures++;
}

static int parse_iv(const char *hex, unsigned char iv[16]) {
    if (strlen(hex) != 32) return 0;
    for (int i = 0; i < 16; i++) {
        unsigned int byte;
        char digits[3] = {hex[2 * i], hex[2 * i + 1], 0};
        if (strspn(digits, "0123456789abcdefABCDEF") != 2 || sscanf(digits, "%2x", &byte) != 1) return 0;
        iv[i] = (unsigned char)byte;
    }
    return 1;
}

/* OpenSSL's ciphertext of the text, or -1. */
static int oracle_encrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *text,
                          int length, unsigned char *out) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    int ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), NULL, key, iv) &&
             EVP_EncryptUpdate(ctx, out, &written, text, length) &&
             EVP_EncryptFinal_ex(ctx, out + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    return ok ? written + last : -1;
}

int main(int argc, char **argv) {
    unsigned char iv[16];
    if (argc != 2 || !parse_iv(argv[1], iv)) {
        fprintf(stderr, "usage: consumer IV (32 hex digits)\n");
        return 2;
    }
    uint8_t key[AES_CBC_256_KEY_SIZE];
    for (int i = 0; i < AES_CBC_256_KEY_SIZE; i++) key[i] = (uint8_t)(0xA0 + 7 * i);

    static const int lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100};
    const size_t count = sizeof lengths / sizeof lengths[0];
    for (size_t n = 0; n < count; n++) {
        const int length = lengths[n];
        uint8_t text[128], cipher[144], expected[144], plain[144];
        for (int i = 0; i < length; i++) text[i] = (uint8_t)(i * 31 + 5);
        const size_t len = (size_t)length;

        const int expected_length = oracle_encrypt(key, iv, text, length, expected);
        if (expected_length < 0) {
            fail(len, "OpenSSL could not encrypt it");
            continue;
        }
        if (aes_encrypt_cbc_256(NULL, NULL, length, NULL) != expected_length)
            fail(len, "the size query differs from OpenSSL's ciphertext length");
        if (aes_encrypt_cbc_256(key, text, length, cipher) != expected_length) {
            fail(len, "encryption gave another length than OpenSSL's");
            continue;
        }
        if (memcmp(cipher, expected, (size_t)expected_length) != 0)
            fail(len, "the ciphertext differs from OpenSSL's");
        if (aes_decrypt_cbc_256(key, cipher, expected_length, plain) != length) {
            fail(len, "decryption gave another length");
            continue;
        }
        if (memcmp(plain, text, len) != 0 || plain[len] != 0)
            fail(len, "decryption did not give the text back, ended by a zero byte");
    }
    if (failures) return 1;
    printf("consumer: %zu texts encrypted as OpenSSL does and decrypted back\n", count);
    return 0;
}
