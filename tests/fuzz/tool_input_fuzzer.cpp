// tavo-crypt's input parsing on any bytes. The first byte picks what the rest is:
//   0: a command line, its arguments split at zero bytes: parsed without fault, and every name
//      quoted into a message stays one line of printable text;
//   1: a record for decrypt: refused with a reason, or a UTF-8 text that encrypts and decrypts
//      back to itself;
//   2: a record for encrypt: refused, or its ciphertext decrypts back to it byte for byte;
//   3: standard input in record mode: the lines and their breaks are the input, in order;
//   4: recover-iv: the first 16 bytes an IV, the rest a known text: its ciphertext under that IV
//      gives that IV back, and the bytes taken as both text and Base64 are refused with a reason
//      or give an IV.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "key_block.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "padded_cbc.h"
#include "recover_iv.h"
#include "strict_base64.h"
#include "text_cipher.h"

namespace {

void check(bool holds) {
  if (!holds) abort();
}

const tavo::KeyBlock& key() {
  static tavo::KeyBlock block;
  static const bool filled = [] {
    memcpy(block.data(), "a fuzzing key", 13);
    return true;
  }();
  static_cast<void>(filled);
  return block;
}

void command_line(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "tavo-crypt");
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  tavo::Options options;
  std::string why;
  static_cast<void>(tavo::parse_options(static_cast<int>(words.size()), argv.data(), options, why));
  for (const auto& word : words) {
    for (const char c : tavo::quoted(word.c_str())) check(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F);
  }
}

void decrypt_record(const uint8_t* data, size_t size) {
  tavo::TextCipher cipher(key());
  std::string why;
  const tavo::HeapBytes* text = cipher.decrypt(data, size, why);
  if (text == nullptr) {
    check(!why.empty());
    return;
  }
  const std::string decrypted(text->c_str(), text->size() - 1);
  const tavo::HeapBytes* base64 = cipher.encrypt(reinterpret_cast<const uint8_t*>(decrypted.c_str()),
                                                 decrypted.size(), why);
  check(base64 != nullptr);
  const std::string again(base64->c_str(), base64->size());
  const tavo::HeapBytes* back = cipher.decrypt(reinterpret_cast<const uint8_t*>(again.data()), again.size(), why);
  check(back != nullptr && back->size() - 1 == decrypted.size() && memcmp(back->data(), decrypted.data(), decrypted.size()) == 0);
}

void encrypt_record(const uint8_t* data, size_t size) {
  tavo::TextCipher cipher(key());
  std::string why;
  std::vector<uint8_t> text(data, data + size);
  text.push_back(0);
  const tavo::HeapBytes* base64 = cipher.encrypt(text.data(), size, why);
  if (base64 == nullptr) {
    check(!why.empty());
    return;
  }
  const std::string ciphertext(base64->c_str(), base64->size());
  const tavo::HeapBytes* back =
      cipher.decrypt(reinterpret_cast<const uint8_t*>(ciphertext.data()), ciphertext.size(), why);
  check(back != nullptr && back->size() - 1 == size && memcmp(back->data(), data, size) == 0);
}

void record_lines(const uint8_t* data, size_t size) {
  const int input = memfd_create("input", 0);
  const int sink = memfd_create("output", 0);
  check(input >= 0 && sink >= 0);
  check(write(input, data, size) == static_cast<ssize_t>(size) && lseek(input, 0, SEEK_SET) == 0);
  {
    tavo::Output output(sink);
    tavo::LineReader lines(input, output, 1 << 20);
    size_t offset = 0;
    for (;;) {
      const tavo::LineReader::Status status = lines.next();
      if (status == tavo::LineReader::Status::kEnd) break;
      check(status == tavo::LineReader::Status::kLine);
      check(lines.line()[lines.length()] == 0 && memcmp(lines.line(), data + offset, lines.length()) == 0);
      check(memchr(lines.line(), '\n', lines.length()) == nullptr);
      offset += lines.length();
      // The break: LF, CR LF, or none at the very end.
      if (offset < size && data[offset] == '\r' && offset + 1 < size && data[offset + 1] == '\n') ++offset;
      if (offset < size) {
        check(data[offset] == '\n');
        ++offset;
      }
    }
    check(offset == size);
  }
  close(input);
  close(sink);
}

void recovered_iv(const uint8_t* data, size_t size) {
  constexpr size_t kIv = 16;
  tavo::IvRecovery recovery(key());
  std::string why;
  if (!recovery.add_known_text(data, size, "known", data, size, why)) check(!why.empty());
  if (size < kIv) return;
  const uint8_t* const iv = data;
  const uint8_t* const text = data + kIv;
  const auto length = static_cast<int32_t>(size - kIv);
  std::vector<uint8_t> ciphertext(static_cast<size_t>(tavo::padded_cbc_size(length)));
  check(tavo::padded_cbc_encrypt(key().data(), iv, text, length, ciphertext.data()) ==
        static_cast<int32_t>(ciphertext.size()));
  const tavo::HeapBytes base64 = tavo::encode_base64(ciphertext.data(), ciphertext.size());
  check(static_cast<bool>(base64));
  tavo::IvRecovery known(key());
  check(known.add_known_text(text, static_cast<size_t>(length), "known", base64.data(), base64.size(), why));
  check(memcmp(known.iv(), iv, kIv) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 5) {
    case 0:
      command_line(data + 1, size - 1);
      break;
    case 1:
      decrypt_record(data + 1, size - 1);
      break;
    case 2:
      encrypt_record(data + 1, size - 1);
      break;
    case 3:
      record_lines(data + 1, size - 1);
      break;
    default:
      recovered_iv(data + 1, size - 1);
      break;
  }
  return 0;
}
