// The app's text and key rules as every program that shares them sees them: the key block that a
// key string, a key file or a raw key file gives, or the refusal with its words; strict Base64
// both ways; the conversions between UTF-8 and the modified UTF-8 of Java strings; on x86-64, when
// the text check takes its AVX2 blocks.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "java_utf8.h"
#include "key_text.h"
#include "message.h"
#include "strict_base64.h"
#include "text_blocks.h"
#include "../support/allocation_hooks.h"
#include "../support/test_bytes.h"

#if TAVO_TEXT_WIDE_BLOCKS
#include <cpuid.h>
#endif

namespace tavo::test {
namespace {

// tavo-crypt's ways out, as its messages name them.
constexpr KeyAdvice kToolAdvice = {"add --empty-key", "add --modified-utf8", "--key-file-raw",
                                   "give it with --key-file"};
const std::string kRawHint = " or take the file's bytes as they are with --key-file-raw";
const std::string kEmptyHint = "; for data stored under the empty key, add --empty-key";
const std::string kNoKeyString = "key file 'k': no key string of the app gives this key block: ";
const std::string kTextHint = "; if the file holds the key as UTF-8 text, give it with --key-file";

std::string repeat(const std::string& hex, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += hex;
  return all;
}

std::string hex_of(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

enum class From { kText, kFile, kRaw };

struct KeyCase {
  From from;
  std::string hex;           // what the user gave
  bool modified_utf8;        // KeyRules
  bool empty_key;
  // The key block's leading bytes in hex, the rest zero; "" for the first 32 bytes given; null
  // when refused.
  std::optional<std::string> block;
  std::string message;  // the refusal, worded for tavo-crypt
};

const std::optional<std::string> kNoBlock;
const std::string kRefused;  // no refusal: the row's key block is given

const KeyCase kKeyCases[] = {
    // A key string as it is: nothing dropped, only the first 32 bytes count.
    {From::kText, "6B", false, false, "6B", kRefused},
    {From::kText, "D0BAD0BBD18ED1870A", false, false, "D0BAD0BBD18ED1870A", kRefused},
    {From::kText, repeat("6B", 32) + "F09F988000", false, false, "", kRefused},
    {From::kText, "", false, true, "", kRefused},
    {From::kText, "", false, false, kNoBlock, "TAVO_KEY holds an empty key" + kEmptyHint},
    {From::kText, "C328", false, false, kNoBlock, "TAVO_KEY: not UTF-8: byte 0xC3 at byte offset 0"},
    {From::kText, "C080", true, false, kNoBlock, "TAVO_KEY: not UTF-8: byte 0xC0 at byte offset 0"},
    {From::kText, "6162F09F9880", false, false, kNoBlock,
     "TAVO_KEY: a character beyond U+FFFF at byte offset 2, 4 bytes of UTF-8 here but two 3-byte "
     "forms in modified UTF-8, the app's key block, so the key block would not be the key's "
     "bytes; add --modified-utf8 if the app's key string holds it"},
    {From::kText, "6162F09F9880", true, false, "6162EDA0BDEDB880", kRefused},
    {From::kText, "C3A9F09F9880", false, false, kNoBlock,
     "TAVO_KEY: a character beyond U+FFFF at byte offset 2, 4 bytes of UTF-8 here but two 3-byte "
     "forms in modified UTF-8, the app's key block, so the key block would not be the key's "
     "bytes; add --modified-utf8 if the app's key string holds it"},
    // A key file: one final LF or CRLF dropped.
    {From::kFile, "6B", false, false, "6B", kRefused},
    {From::kFile, "6B0A", false, false, "6B", kRefused},
    {From::kFile, "6B0D0A", false, false, "6B", kRefused},
    {From::kFile, "206B096B0A", false, false, "206B096B", kRefused},
    {From::kFile, "D0BAD0BBD18ED1872C206C6F6E676572207468616E207468697274792D74776F206279746573", false, false,
     "", kRefused},
    {From::kFile, repeat("6B", 32) + "0A", false, false, "", kRefused},
    {From::kFile, "", false, true, "", kRefused},
    {From::kFile, "0A", false, true, "00", kRefused},
    {From::kFile, "", false, false, kNoBlock, "key file 'k' holds an empty key" + kEmptyHint},
    {From::kFile, "0A", false, false, kNoBlock, "key file 'k' holds an empty key" + kEmptyHint},
    {From::kFile, "0D0A", false, false, kNoBlock, "key file 'k' holds an empty key" + kEmptyHint},
    {From::kFile, "6B65FF", false, false, kNoBlock,
     "key file 'k': not UTF-8: byte 0xFF at byte offset 2"},
    // What would silently give another key than the one meant.
    {From::kFile, "EFBBBF6B0A", false, false, kNoBlock,
     "key file 'k': starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would "
     "be part of the key; remove it," + kRawHint},
    {From::kFile, "EFBBBF", false, false, kNoBlock,
     "key file 'k': starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would "
     "be part of the key; remove it," + kRawHint},
    {From::kFile, "EFBBBF0A", false, true, kNoBlock,
     "key file 'k': starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would "
     "be part of the key; remove it," + kRawHint},
    {From::kFile, "6B0A0A", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, byte 0A at byte offset 1, before the final "
     "line break; remove it," + kRawHint},
    {From::kFile, "6B0D0A0D0A", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, bytes 0D 0A at byte offset 1, before the "
     "final line break; remove them," + kRawHint},
    {From::kFile, "6B2020", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, bytes 20 20 at byte offset 1; remove them," +
         kRawHint},
    {From::kFile, "6B09", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, byte 09 at byte offset 1; remove it," +
         kRawHint},
    {From::kFile, "6B090D0A", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, byte 09 at byte offset 1, before the final "
     "line break; remove it," + kRawHint},
    {From::kFile, "6B0D", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, byte 0D at byte offset 1; remove it," +
         kRawHint},
    {From::kFile, "6B0C0B", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, bytes 0C 0B at byte offset 1; remove them," +
         kRawHint},
    {From::kFile, "0A0A", false, false, kNoBlock,
     "key file 'k': the key would end in whitespace, byte 0A at byte offset 0, before the final "
     "line break; remove it," + kRawHint},
    // A key block that is not the file's bytes: U+0000 or a character beyond U+FFFF in the first
    // 32 bytes, unless the app's key string is meant.
    {From::kFile, "6162006364", false, false, kNoBlock,
     "key file 'k': a zero byte at byte offset 2, which modified UTF-8, the app's key block, holds "
     "as C0 80 (U+0000), so the key block would not be the key's bytes; add --modified-utf8 if "
     "the app's key string holds U+0000, or take the file's bytes as the key block with "
     "--key-file-raw"},
    {From::kFile, "6162006364", true, false, "6162C0806364", kRefused},
    {From::kFile, "E697A500", false, false, kNoBlock,
     "key file 'k': a zero byte at byte offset 3, which modified UTF-8, the app's key block, holds "
     "as C0 80 (U+0000), so the key block would not be the key's bytes; add --modified-utf8 if "
     "the app's key string holds U+0000, or take the file's bytes as the key block with "
     "--key-file-raw"},
    {From::kFile, repeat("6B", 31) + "F09F9880", false, false, kNoBlock,
     "key file 'k': a character beyond U+FFFF at byte offset 31, 4 bytes of UTF-8 here but two "
     "3-byte forms in modified UTF-8, the app's key block, so the key block would not be the "
     "key's bytes; add --modified-utf8 if the app's key string holds it, or take the file's bytes "
     "as the key block with --key-file-raw"},
    {From::kFile, repeat("6B", 31) + "F09F9880", true, false, repeat("6B", 31) + "ED", kRefused},
    {From::kFile, repeat("6B", 32) + "F09F988000", false, false, "", kRefused},
    {From::kFile, repeat("6B", kKeyFileLimit), false, false, "", kRefused},
    {From::kFile, repeat("6B", kKeyFileLimit + 1), false, false, kNoBlock,
     "key file 'k': longer than 64 KiB, so not a key file"},
    // A raw key file: its first 32 bytes, zero-filled, where some key string gives them.
    {From::kRaw, "6D79206B6579", false, false, "6D79206B6579", kRefused},
    {From::kRaw, "6D79206B65790000", false, false, "6D79206B6579", kRefused},
    {From::kRaw, "C080", false, false, "C080", kRefused},
    {From::kRaw, "C3A9E697A5", false, false, "C3A9E697A5", kRefused},
    // Leads whose share of the character has its top bit set: D0 to DF (Cyrillic's D0, D1) and E8
    // to EF (a CJK character's E8), whole or cut short at the block's end.
    {From::kRaw, "D0BAD0BBD18ED187", false, false, "D0BAD0BBD18ED187", kRefused},
    {From::kRaw, "E889B2", false, false, "E889B2", kRefused},
    {From::kRaw, repeat("78", 31) + "E8", false, false, "", kRefused},
    {From::kRaw, "EDA0BDEDB880", false, false, "EDA0BDEDB880", kRefused},
    {From::kRaw, "6B0A", false, false, "6B0A", kRefused},
    {From::kRaw, repeat("78", 31) + "C3", false, false, "", kRefused},
    {From::kRaw, repeat("78", 31) + "C0", false, false, "", kRefused},
    {From::kRaw, repeat("78", 31) + "E0", false, false, "", kRefused},
    {From::kRaw, repeat("78", 30) + "E0A0", false, false, "", kRefused},
    {From::kRaw, repeat("6B", 40), false, false, "", kRefused},
    {From::kRaw, "6B" + repeat("00", 31) + "FF", false, false, "6B", kRefused},
    {From::kRaw, "", false, true, "", kRefused},
    {From::kRaw, repeat("00", 32), false, true, "", kRefused},
    {From::kRaw, "", false, false, kNoBlock, "key file 'k' holds an empty key" + kEmptyHint},
    {From::kRaw, repeat("00", 32), false, false, kNoBlock,
     "key file 'k' holds only zero bytes, the key block of the empty key" + kEmptyHint},
    {From::kRaw, "610062", false, false, kNoBlock,
     kNoKeyString + "byte 0x62 at byte offset 2 follows a zero byte, but a key block ends at its "
                    "first zero byte (a key string's modified UTF-8 holds none)" + kTextHint},
    {From::kRaw, "0062", false, false, kNoBlock,
     kNoKeyString + "byte 0x62 at byte offset 1 follows a zero byte, but a key block ends at its "
                    "first zero byte (a key string's modified UTF-8 holds none)" + kTextHint},
    {From::kRaw, "6162F09F9880", false, false, kNoBlock,
     kNoKeyString + "byte 0xF0 at byte offset 2 starts no character of modified UTF-8 (whose "
                    "characters beyond U+FFFF are two 3-byte forms, never one 4-byte form)" +
         kTextHint},
    {From::kRaw, "80", false, false, kNoBlock,
     kNoKeyString + "byte 0x80 at byte offset 0 starts no character of modified UTF-8" + kTextHint},
    {From::kRaw, "FF", false, false, kNoBlock,
     kNoKeyString + "byte 0xFF at byte offset 0 starts no character of modified UTF-8" + kTextHint},
    {From::kRaw, "C181", false, false, kNoBlock,
     kNoKeyString + "byte 0xC1 at byte offset 0 is not the form that modified UTF-8 gives its "
                    "character (a longer form, which GetStringUTFChars never writes)" + kTextHint},
    {From::kRaw, "E08080", false, false, kNoBlock,
     kNoKeyString + "byte 0xE0 at byte offset 0 is not the form that modified UTF-8 gives its "
                    "character (a longer form, which GetStringUTFChars never writes)" + kTextHint},
    {From::kRaw, repeat("78", 31) + "C1", false, false, kNoBlock,
     kNoKeyString + "byte 0xC1 at byte offset 31 is not the form that modified UTF-8 gives its "
                    "character (a longer form, which GetStringUTFChars never writes)" + kTextHint},
    {From::kRaw, "C341", false, false, kNoBlock,
     kNoKeyString + "byte 0x41 at byte offset 1 cuts short the character that starts at byte "
                    "offset 0" + kTextHint},
    {From::kRaw, "C181C341", false, false, kNoBlock,
     kNoKeyString + "byte 0x41 at byte offset 3 cuts short the character that starts at byte "
                    "offset 2" + kTextHint},
    {From::kRaw, "E0808000C1", false, false, kNoBlock,
     kNoKeyString + "byte 0xE0 at byte offset 0 is not the form that modified UTF-8 gives its "
                    "character (a longer form, which GetStringUTFChars never writes)" + kTextHint},
    {From::kRaw, "C300", false, false, kNoBlock,
     kNoKeyString + "byte 0x00 at byte offset 1 cuts short the character that starts at byte "
                    "offset 0" + kTextHint},
    {From::kRaw, "E697", false, false, kNoBlock,
     kNoKeyString + "byte 0x00 at byte offset 2 cuts short the character that starts at byte "
                    "offset 0" + kTextHint},
    {From::kRaw, repeat("6B", kKeyFileLimit + 1), false, false, kNoBlock,
     "key file 'k': longer than 64 KiB, so not a key file"},
};

TEST(KeyRules, EachKeyGivesItsKeyBlockOrARefusalInTheToolsWords) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE("row " + std::to_string(&c - kKeyCases) + ": " + c.hex.substr(0, 80));
    const Bytes given = from_hex(c.hex);
    KeyRules rules;
    rules.modified_utf8 = c.modified_utf8;
    rules.empty_key = c.empty_key;
    KeyBlock block;
    const KeyProblem problem =
        c.from == From::kText   ? key_block_from_text(given.data(), given.size(), rules, block)
        : c.from == From::kFile ? key_block_from_key_file(given.data(), given.size(), rules, block)
                                : key_block_from_raw_key_file(given.data(), given.size(), rules,
                                                              block);
    Message why;
    say_key_problem(problem, c.from == From::kText ? "TAVO_KEY" : "key file 'k'", kToolAdvice, why);
    EXPECT_EQ(why.c_str(), c.message);
    // A refused key leaves no key block behind to be used by mistake.
    std::string expected_block = c.block.value_or("");
    if (c.block && c.block->empty()) expected_block = c.hex.substr(0, 2 * kKeyBlockSize);
    expected_block.resize(2 * kKeyBlockSize, '0');
    EXPECT_EQ(hex_of(block.data(), block.size()), expected_block);
    EXPECT_EQ(is_empty_key(block), expected_block == std::string(2 * kKeyBlockSize, '0'));
  }
}

// The key passes through buffers of the rules' own (a terminated copy, its modified UTF-8): each
// is wiped before it is freed, and a failed allocation is told as such, with nothing left.
TEST(KeyRules, NoFreedBlockHoldsTheKeyAndAFailedAllocationIsNoMemory) {
  const Bytes file = bytes_of("a key file's key, \xF0\x9F\x98\x80 beyond U+FFFF\n");
  KeyRules rules;
  rules.modified_utf8 = true;
  for (int fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at) + " fails");
    KeyBlock block;
    AllocationWatch allocations(fail_at);
    allocations.forbid({bytes_of("key file's key"), bytes_of(" beyond U+FFFF"),
                        from_hex("EDA0BDEDB880")});
    const KeyProblem problem = key_block_from_key_file(file.data(), file.size(), rules, block);
    EXPECT_EQ(allocations.outstanding(), 0u);
    EXPECT_EQ(allocations.freed_holding_secrets(), 0);
    if (fail_at == 0) {
      ASSERT_FALSE(problem);
      ASSERT_GT(allocations.allocations(), 0);
      continue;
    }
    if (fail_at > allocations.allocations()) {
      EXPECT_FALSE(problem);
      break;
    }
    EXPECT_EQ(problem.kind, KeyProblem::Kind::kNoMemory);
    EXPECT_TRUE(is_empty_key(block));
  }
}

// Advice that the caller does not offer is left out, the rest of the sentence kept.
TEST(KeyRules, AdviceACallerLeavesOutIsNotWorded) {
  const struct {
    From from;
    std::string hex;
    std::string message;
  } cases[] = {
      {From::kFile, "", "the key file holds an empty key"},
      {From::kFile, "EFBBBF6B",
       "the key file: starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would "
       "be part of the key; remove it"},
      {From::kFile, "6B00",
       "the key file: a zero byte at byte offset 1, which modified UTF-8, the app's key block, "
       "holds as C0 80 (U+0000), so the key block would not be the key's bytes"},
      {From::kRaw, "80",
       "the key file: no key string of the app gives this key block: byte 0x80 at byte offset 0 "
       "starts no character of modified UTF-8"},
      {From::kFile, "6B" + repeat("20", 20),
       "the key file: the key would end in whitespace, bytes" + repeat(" 20", 16) +
           " ... at byte offset 1; remove them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Bytes given = from_hex(c.hex);
    KeyBlock block;
    const KeyProblem problem =
        c.from == From::kFile ? key_block_from_key_file(given.data(), given.size(), {}, block)
                              : key_block_from_raw_key_file(given.data(), given.size(), {}, block);
    Message why;
    say_key_problem(problem, "the key file", KeyAdvice{}, why);
    EXPECT_EQ(why.c_str(), c.message);
  }
}

TEST(Base64, StrictBase64DecodesOrSaysWhyNot) {
  const struct {
    std::string text;
    const char* bytes;    // hex, or null when refused
    std::string message;  // the refusal
  } cases[] = {
      {"QUJDRA==", "41424344", ""},
      {"QUJD", "414243", ""},
      {"QUI=", "4142", ""},
      {"QUJD\nRA==\n", "41424344", ""},
      {"QUJD\r\nRA==\r\n", "41424344", ""},
      {"\nQU\n\nJD\n\n", "414243", ""},
      {"", "", ""},
      {"\n\r\n", "", ""},
      {"QUJD RA==", nullptr, "not Base64: unexpected byte 0x20 at byte offset 4"},
      {"QUJD\tRA==", nullptr, "not Base64: unexpected byte 0x09 at byte offset 4"},
      {"QUJD\rRA==", nullptr, "not Base64: unexpected byte 0x0D at byte offset 4"},
      {"QUJDRA==\r", nullptr, "not Base64: unexpected byte 0x0D at byte offset 8"},
      {"QUJD-_==", nullptr, "not Base64: unexpected '-' at byte offset 4"},
      {"QUJD\xC3\xA9===", nullptr, "not Base64: unexpected byte 0xC3 at byte offset 4"},
      {"QUJDRA", nullptr,
       "not Base64: 6 characters, not a multiple of 4 (cut short, or the padding is missing)"},
      {"QUJDRA=", nullptr,
       "not Base64: 7 characters, not a multiple of 4 (cut short, or the padding is missing)"},
      {"QQ==QUJD", nullptr, "not Base64: data after the padding, at byte offset 4"},
      {"Q===", nullptr, "not Base64: 3 padding characters"},
      // The unused bits of the last group, the lowest and the highest of them.
      {"QR==", nullptr, "not Base64: stray bits in the last group"},
      {"QY==", nullptr, "not Base64: stray bits in the last group"},
      {"QUJ=", nullptr, "not Base64: stray bits in the last group"},
      {"QUK=", nullptr, "not Base64: stray bits in the last group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t length = 0;
    Base64Problem problem;
    const HeapBytes decoded = decode_strict_base64(
        reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), length, problem);
    Message why;
    say_base64_problem(problem, why);
    EXPECT_EQ(why.c_str(), c.message);
    if (c.bytes == nullptr) {
      EXPECT_FALSE(decoded);
    } else {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(hex_of(decoded.data(), length), c.bytes);
    }
  }
}

// OpenSSL's one-line Base64, wrapped here by hand: every line of the columns given ends in LF,
// the last one too, with no empty line after a full one (Android's Base64.DEFAULT at 76).
std::string openssl_base64(const Bytes& bytes, size_t columns) {
  std::string line(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&line[0]), bytes.data(),
                                      static_cast<int>(bytes.size()));
  line.resize(static_cast<size_t>(written));
  if (columns == 0) return line;
  std::string wrapped;
  for (size_t i = 0; i < line.size(); i += columns) wrapped += line.substr(i, columns) + "\n";
  return wrapped;
}

TEST(Base64, EncodesAsOpenSslOnOneLineOrWrappedAndDecodesBack) {
  std::mt19937 rng(31);
  for (const size_t columns : {size_t{0}, size_t{76}, size_t{64}, size_t{4}}) {
    for (size_t size = 1; size <= 3 * 57 + 2; ++size) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(columns) + " columns");
      const Bytes bytes = random_bytes(rng, size);
      const HeapBytes encoded = encode_base64(bytes.data(), bytes.size(), columns);
      ASSERT_TRUE(encoded);
      const std::string text(encoded.c_str(), encoded.size());
      ASSERT_EQ(text, openssl_base64(bytes, columns));
      size_t length = 0;
      Base64Problem problem;
      const HeapBytes decoded = decode_strict_base64(encoded.data(), encoded.size(), length, problem);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(Bytes(decoded.data(), decoded.data() + length), bytes);
    }
  }
}

// A converted text as hex, or its refusal as the programs word it.
std::string outcome(const TextConversion& conversion) {
  if (conversion.status == TextConversion::Status::kOk) {
    return hex_of(conversion.text.data(), conversion.length());
  }
  Message why;
  say_text_problem(conversion, why);
  return why.c_str();
}

TEST(JavaText, Utf8AndModifiedUtf8ConvertBothWaysOrSayWhereTheyGoWrong) {
  const struct {
    const char* utf8;
    std::string modified;  // hex, or the refusal
  } cases[] = {
      {"", ""},
      {"41", "41"},
      {"410042", "41C08042"},
      {"E282AC", "E282AC"},
      {"F09F9880", "EDA0BDEDB880"},
      {"F48FBFBF", "EDAFBFEDBFBF"},
      {"F0908080", "EDA080EDB080"},
      {"61F09F988000", "61EDA0BDEDB880C080"},
      {"C080", "not UTF-8: byte 0xC0 at byte offset 0"},
      {"EDA080", "not UTF-8: byte 0xED at byte offset 0"},
      {"C3C3", "not UTF-8: byte 0xC3 at byte offset 0"},
      {"C328", "not UTF-8: byte 0xC3 at byte offset 0"},
      {"6162E282", "not UTF-8: byte 0xE2 at byte offset 2"},
      {"E09FBF", "not UTF-8: byte 0xE0 at byte offset 0"},
      {"F5808080", "not UTF-8: byte 0xF5 at byte offset 0"},
      {"F4908080", "not UTF-8: byte 0xF4 at byte offset 0"},
      {"E282ACF09F98", "not UTF-8: byte 0xF0 at byte offset 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const Bytes utf8 = from_hex(c.utf8);
    Bytes terminated = utf8;
    terminated.push_back(0);
    const TextConversion modified = modified_utf8_from_utf8(terminated.data(), utf8.size());
    ASSERT_EQ(outcome(modified), c.modified);
    // And back, for a text without U+0000, which the library's texts end at.
    if (modified.status != TextConversion::Status::kOk) continue;
    if (std::find(utf8.begin(), utf8.end(), 0) != utf8.end()) continue;
    EXPECT_EQ(outcome(utf8_from_java_text(modified.text.data())), c.utf8);
  }
}

// What a Java string may hold and UTF-8 cannot; the index counts UTF-16 units, two for each
// character beyond U+FFFF, whichever form the decrypted bytes give it in.
TEST(JavaText, AnUnpairedSurrogateIsRefusedAtItsUtf16Index) {
  const struct {
    std::string java_text;  // modified UTF-8, as hex
    std::string result;     // standard UTF-8 as hex, or the refusal
  } cases[] = {
      {"6C6F6E6520EDA080", "the text holds an unpaired surrogate U+D800 at index 5, which UTF-8 "
                           "cannot represent"},
      {"EDB080", "the text holds an unpaired surrogate U+DC00 at index 0, which UTF-8 cannot "
                 "represent"},
      {"EDA0BD41", "the text holds an unpaired surrogate U+D83D at index 0, which UTF-8 cannot "
                   "represent"},
      {"6F6B20EDA0BDEDB880207468656E20EDB880",
       "the text holds an unpaired surrogate U+DE00 at index 11, which UTF-8 cannot represent"},
      {"6F6B20F09F9880207468656E20EDB880",
       "the text holds an unpaired surrogate U+DE00 at index 11, which UTF-8 cannot represent"},
      {"F09F9880F09F9880EDB880",
       "the text holds an unpaired surrogate U+DE00 at index 4, which UTF-8 cannot represent"},
      {"EDA0BDEDB880", "F09F9880"},
      {"F09F9880", "F09F9880"},
      {"C3C3", "not UTF-8: byte 0xC3 at byte offset 0"},
      {"61C0", "not UTF-8: byte 0xC0 at byte offset 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.java_text);
    Bytes text = from_hex(c.java_text);
    text.push_back(0);
    EXPECT_EQ(outcome(utf8_from_java_text(text.data())), c.result);
  }
}

#if TAVO_TEXT_WIDE_BLOCKS
// A processor with AVX2 whose system does not save the YMM registers (an old kernel, a
// hypervisor that hides them) would die of an illegal instruction in the AVX2 blocks.
TEST(TextBlocks, Avx2BlocksOnlyWhereTheProcessorHasThemAndTheSystemSavesTheirRegisters) {
  constexpr uint32_t kAvxAndOsxsave = bit_AVX | bit_OSXSAVE;
  constexpr uint64_t kX87 = 0x1, kXmm = 0x2, kYmm = 0x4, kAvx512 = 0xE0;
  const struct {
    utf8::ProcessorReport report;
    bool runnable;
  } cases[] = {
      {{kAvxAndOsxsave, bit_AVX2, kX87 | kXmm | kYmm}, true},
      {{kAvxAndOsxsave, bit_AVX2, kXmm | kYmm}, true},
      {{kAvxAndOsxsave | 0x1, bit_AVX2 | 0x8, kX87 | kXmm | kYmm | kAvx512}, true},
      {{kAvxAndOsxsave, bit_AVX2, kX87 | kXmm}, false},  // the system saves no YMM state
      {{kAvxAndOsxsave, bit_AVX2, kX87 | kYmm}, false},  // nor XMM state
      {{kAvxAndOsxsave, bit_AVX2, 0}, false},
      {{bit_AVX, bit_AVX2, kX87 | kXmm | kYmm}, false},  // no OSXSAVE: XCR0 is not to be read
      {{bit_OSXSAVE, bit_AVX2, kX87 | kXmm | kYmm}, false},
      {{kAvxAndOsxsave, 0, kX87 | kXmm | kYmm}, false},  // AVX without AVX2
      {{kAvxAndOsxsave, ~uint32_t{bit_AVX2}, kX87 | kXmm | kYmm}, false},
      {{~uint32_t{bit_OSXSAVE}, bit_AVX2, kX87 | kXmm | kYmm}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(&c - cases));
    EXPECT_EQ(utf8::wide_blocks_runnable(c.report), c.runnable);
  }
}
#endif

// The conversions look closely only at the bytes that may change (a zero byte, C0 80, the
// forms of surrogates and their ED lead, 4-byte sequences), found a block at a time: each is
// found wherever it stands, at every offset of a block of text of each width and among the last
// bytes, where no whole block remains. The refusals name its offset (a byte offset, or a UTF-16
// index for an unpaired surrogate).
TEST(JavaText, EachSequenceThatMayChangeIsFoundWhereverItStands) {
  struct Piece {
    std::string from;  // hex
    std::string to;    // hex; empty where from is refused
    std::string refusal;  // with {} for its offset
  };
  const Piece java_sequences[] = {
      {"C080", "00", ""},
      {"EDA0BDEDB880", "F09F9880", ""},
      {"F09F9880", "F09F9880", ""},
      {"ED9FBF", "ED9FBF", ""},  // U+D7FF, below the surrogates
      {"EDA0BD41", "", "the text holds an unpaired surrogate U+D83D at index {}, which UTF-8 cannot represent"},
      {"EDB880", "", "the text holds an unpaired surrogate U+DE00 at index {}, which UTF-8 cannot represent"},
      {"C3C3", "", "not UTF-8: byte 0xC3 at byte offset {}"},
  };
  const Piece utf8_sequences[] = {
      {"00", "C080", ""},
      {"F09F9880", "EDA0BDEDB880", ""},
      {"ED9FBF", "ED9FBF", ""},
      {"C080", "", "not UTF-8: byte 0xC0 at byte offset {}"},
      {"EDA080", "", "not UTF-8: byte 0xED at byte offset {}"},
      {"C3C3", "", "not UTF-8: byte 0xC3 at byte offset {}"},
  };
  // The characters around the sequence, as each side writes them, and their UTF-16 units.
  const struct { std::string java, utf8; size_t units; } texts[] = {
      {"61", "61", 1},
      {"C3A9", "C3A9", 1},
      {"E4B8AD", "E4B8AD", 1},
      {"E0A4B9", "E0A4B9", 1},
      {"EDA0BDEDB880", "F09F9880", 2},
  };
  const auto repeated = [](const std::string& unit, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  const auto refusal = [](const std::string& words, size_t offset) {
    return words.substr(0, words.find("{}")) + std::to_string(offset) + words.substr(words.find("{}") + 2);
  };
  for (const auto& text : texts) {
    for (size_t before = 0; before <= 72; ++before) {
      for (const size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{40}}) {
        // Up to three ASCII bytes, then whole characters.
        const std::string ascii = repeated("61", before % 4);
        const size_t characters = before / 4;
        for (const auto& sequence : java_sequences) {
          SCOPED_TRACE("java text " + std::to_string(&text - texts) + ", sequence " + sequence.from +
                       " after " + std::to_string(before) + ", " + std::to_string(after) + " after it");
          Bytes java = from_hex(ascii + repeated(text.java, characters) + sequence.from + repeated(text.java, after));
          java.push_back(0);
          const bool unpaired = sequence.refusal.find("index") != std::string::npos;
          const size_t offset = unpaired ? before % 4 + characters * text.units
                                         : before % 4 + characters * text.java.size() / 2;
          EXPECT_EQ(outcome(utf8_from_java_text(java.data())),
                    sequence.to.empty() ? refusal(sequence.refusal, offset)
                                        : ascii + repeated(text.utf8, characters) + sequence.to +
                                              repeated(text.utf8, after));
        }
        for (const auto& sequence : utf8_sequences) {
          SCOPED_TRACE("utf-8 text " + std::to_string(&text - texts) + ", sequence " + sequence.from +
                       " after " + std::to_string(before) + ", " + std::to_string(after) + " after it");
          Bytes utf8 = from_hex(ascii + repeated(text.utf8, characters) + sequence.from + repeated(text.utf8, after));
          const size_t length = utf8.size();
          utf8.push_back(0);
          const size_t offset = before % 4 + characters * text.utf8.size() / 2;
          EXPECT_EQ(outcome(modified_utf8_from_utf8(utf8.data(), length)),
                    sequence.to.empty() ? refusal(sequence.refusal, offset)
                                        : ascii + repeated(text.java, characters) + sequence.to +
                                              repeated(text.java, after));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavo::test
