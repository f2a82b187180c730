/*
 * The yardstick of tavo-crypt --lines: the same work per record on OpenSSL's libcrypto, as a
 * plain C program does it. encrypt: each line (without its LF) encrypted with AES-256-CBC and
 * PKCS#7 under KEY and IV, written as one line of Base64; decrypt: each line of Base64 back to
 * its text. Nothing is checked beyond what OpenSSL checks.
 *   record_loop encrypt|decrypt KEY_HEX IV_HEX < records
 */
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void from_hex(const char *hex, unsigned char *bytes, size_t length) {
  for (size_t i = 0; i < length; i++) sscanf(hex + 2 * i, "%2hhx", &bytes[i]);
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const int encrypt = strcmp(argv[1], "encrypt") == 0;
  unsigned char key[32], iv[16];
  from_hex(argv[2], key, sizeof key);
  from_hex(argv[3], iv, sizeof iv);
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  char *line = NULL;
  size_t capacity = 0, room = 0;
  unsigned char *first = NULL, *second = NULL;
  ssize_t length;
  while ((length = getline(&line, &capacity, stdin)) > 0) {
    if (line[length - 1] == '\n') line[--length] = 0;
    if (room < (size_t)length * 2 + 64) {
      room = (size_t)length * 2 + 64;
      first = realloc(first, room);
      second = realloc(second, room);
    }
    int size = 0, last = 0;
    if (encrypt) {
      EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), NULL, key, iv);
      EVP_EncryptUpdate(context, first, &size, (unsigned char *)line, (int)length);
      EVP_EncryptFinal_ex(context, first + size, &last);
      fwrite(second, 1, (size_t)EVP_EncodeBlock(second, first, size + last), stdout);
    } else if (length > 0) {
      /* EVP_DecodeBlock counts the padding characters' bytes too. */
      int raw = EVP_DecodeBlock(first, (unsigned char *)line, (int)length);
      raw -= (line[length - 1] == '=') + (length > 1 && line[length - 2] == '=');
      EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), NULL, key, iv);
      EVP_DecryptUpdate(context, second, &size, first, raw);
      if (EVP_DecryptFinal_ex(context, second + size, &last) == 1) fwrite(second, 1, (size_t)(size + last), stdout);
    }
    putchar('\n');
  }
  EVP_CIPHER_CTX_free(context);
  free(line);
  free(first);
  free(second);
  return ferror(stdout) || fclose(stdout) != 0;
}
