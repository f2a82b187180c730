// The SQL functions through SQLite's own API, on in-memory databases, the extension registered
// as SQLite registers a statically linked one. OpenSSL's AES-256-CBC is the reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../support/allocation_hooks.h"
#include "../support/test_bytes.h"
#include "aes_cbc_256.h"
#include "fixed_iv.h"

extern "C" int sqlite3_tavosqlite_init(sqlite3* db, char** error, const void* api);

namespace {

using tavo::test::Bytes;
using tavo::test::from_hex;
using ::testing::HasSubstr;

const std::string kKey = "correct horse battery staple";

// What one SQL expression gave: NULL, TEXT, BLOB (with its bytes), or an error (its message).
struct Result {
  int type = SQLITE_NULL;
  Bytes bytes;
  std::string error;

  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// A value to bind: TEXT or BLOB bytes, an integer, or NULL.
struct Arg {
  enum Kind { kText, kBlob, kInteger, kNull } kind;
  Bytes bytes;
  int64_t integer = 0;
};
Arg text(const std::string& s) { return {Arg::kText, Bytes(s.begin(), s.end())}; }
Arg blob(const Bytes& b) { return {Arg::kBlob, b}; }
Arg integer(int64_t i) { return {Arg::kInteger, {}, i}; }
Arg null() { return {Arg::kNull, {}}; }

class Database {
 public:
  Database() {
    static const int registered =
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tavosqlite_init));
    EXPECT_EQ(SQLITE_OK, registered);
    EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_));
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first column of the first row of sql, with args bound to ?1, ?2, ...
  Result query(const std::string& sql, const std::vector<Arg>& args = {}) {
    sqlite3_stmt* statement = nullptr;
    Result result;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      result.error = std::string("prepare: ") + sqlite3_errmsg(db_);
      return result;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const Arg& arg = args[i];
      const auto* data = reinterpret_cast<const char*>(tavo::test::input_pointer(arg.bytes));
      const auto size = static_cast<int>(arg.bytes.size());
      switch (arg.kind) {
        case Arg::kText:
          sqlite3_bind_text(statement, at, data, size, SQLITE_TRANSIENT);
          break;
        case Arg::kBlob:
          sqlite3_bind_blob(statement, at, data, size, SQLITE_TRANSIENT);
          break;
        case Arg::kInteger:
          sqlite3_bind_int64(statement, at, arg.integer);
          break;
        case Arg::kNull:
          sqlite3_bind_null(statement, at);
          break;
      }
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      result.type = sqlite3_column_type(statement, 0);
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
      result.bytes.assign(bytes, bytes + sqlite3_column_bytes(statement, 0));
    } else if (rc != SQLITE_DONE) {
      result.error = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
    return result;
  }

  void execute(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error)) << error;
  }

 private:
  sqlite3* db_ = nullptr;
};

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes reference_ciphertext(const Bytes& key_block, const Bytes& plaintext) {
  return tavo::test::openssl_cbc_encrypt(key_block, tavo::kFixedIv, plaintext);
}

// Blocks that decrypt to exactly these bytes, padding and all.
Bytes ciphertext_of_blocks(const std::string& key, const Bytes& blocks) {
  return tavo::test::openssl_cbc_encrypt(tavo::test::key_block(key), tavo::kFixedIv, blocks,
                                         /*padded=*/false);
}

// The plaintext bytes followed by valid padding, under key.
Bytes ciphertext_of(const std::string& key, const Bytes& plaintext) {
  return reference_ciphertext(tavo::test::key_block(key), plaintext);
}

std::string base64_of(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string wrapped(const std::string& base64, size_t width, const std::string& line_break) {
  std::string out;
  for (size_t i = 0; i < base64.size(); i += width) out += base64.substr(i, width) + line_break;
  return out;
}

// A text as SQL gives it (standard UTF-8) and as the app stores it (modified UTF-8).
struct TextCase {
  std::string name;
  std::string utf8;
  Bytes modified;
};

std::vector<TextCase> text_cases() {
  std::vector<TextCase> cases = {
      {"empty", "", {}},
      {"ascii", "a", bytes_of("a")},
      {"one block", "exactly sixteen!", bytes_of("exactly sixteen!")},
      {"accents, Greek, CJK", "Grüße, ça va? Ελληνικά 日本語 ✓",
       bytes_of("Grüße, ça va? Ελληνικά 日本語 ✓")},
      {"emoji", "\xF0\x9F\x98\x80", from_hex("EDA0BDEDB880")},
      {"emoji and clef in text", "smile \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E",
       [] {
         Bytes b = bytes_of("smile ");
         for (uint8_t x : from_hex("EDA0BDEDB880")) b.push_back(x);
         for (uint8_t x : bytes_of(" and ")) b.push_back(x);
         for (uint8_t x : from_hex("EDA0B4EDB49E")) b.push_back(x);
         return b;
       }()},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", from_hex("EDAFBFEDBFBF")},
      {"U+0000 alone", std::string(1, '\0'), from_hex("C080")},
      {"U+0000 inside", std::string("nul\0inside", 10), from_hex("6E756CC080696E73696465")},
      {"2- and 3-byte bounds", "\xEF\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80",
       from_hex("EFBFBFC280DFBFE0A080")},
  };
  // 1 byte to 64 KiB, mixed characters cut to whole ones.
  const std::string mix = "Grüße 日本語 \xF0\x9F\x98\x80 ";
  const Bytes mix_modified = [] {
    Bytes b = bytes_of("Grüße 日本語 ");
    for (uint8_t x : from_hex("EDA0BDEDB88020")) b.push_back(x);
    return b;
  }();
  for (const size_t repeats : {1u, 2u, 100u, 2800u}) {
    TextCase c{"mixed x" + std::to_string(repeats), "", {}};
    for (size_t i = 0; i < repeats; ++i) {
      c.utf8 += mix;
      c.modified.insert(c.modified.end(), mix_modified.begin(), mix_modified.end());
    }
    cases.push_back(c);
  }
  for (const size_t length : {15u, 16u, 17u, 4096u, 65536u}) {
    cases.push_back(
        {"ascii of " + std::to_string(length), std::string(length, 'x'), Bytes(length, 'x')});
  }
  return cases;
}

TEST(SqliteFunctions, EncryptGivesOpensslCiphertextOfTheModifiedUtf8AndDecryptGivesItBack) {
  Database db;
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes expected = ciphertext_of(kKey, c.modified);
    const Result encrypted = db.query("SELECT tavo_encrypt(?1, ?2)", {text(kKey), text(c.utf8)});
    ASSERT_EQ("", encrypted.error);
    EXPECT_EQ(SQLITE_BLOB, encrypted.type);
    EXPECT_EQ(expected, encrypted.bytes);
    const std::string b64 = base64_of(expected);
    const Result encoded =
        db.query("SELECT tavo_encrypt_base64(?1, ?2)", {text(kKey), text(c.utf8)});
    EXPECT_EQ(SQLITE_TEXT, encoded.type);
    EXPECT_EQ(b64, encoded.text());

    for (const Arg& data : {blob(expected), text(b64), text(wrapped(b64, 76, "\n")),
                            text(wrapped(b64, 64, "\r\n"))}) {
      const Result decrypted = db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), data});
      ASSERT_EQ("", decrypted.error);
      EXPECT_EQ(SQLITE_TEXT, decrypted.type);
      EXPECT_EQ(bytes_of(c.utf8), decrypted.bytes);
      EXPECT_EQ(bytes_of(c.utf8),
                db.query("SELECT tavo_try_decrypt(?1, ?2)", {text(kKey), data}).bytes);
    }
  }
}

TEST(SqliteFunctions, KeyBlockIsTheFirst32BytesOfTheKeysModifiedUtf8) {
  Database db;
  const struct {
    std::string key;
    Bytes block_start;
  } keys[] = {
      {"", {}},
      {"k", bytes_of("k")},
      {"0123456789abcdef0123456789abcdef-cut", bytes_of("0123456789abcdef0123456789abcdef")},
      // 31 bytes, then é (C3 A9): the cut falls inside the character.
      {"0123456789abcdef0123456789abcde\xC3\xA9", bytes_of("0123456789abcdef0123456789abcde\xC3")},
      {"key \xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       [] {
         Bytes b = bytes_of("key ");
         for (int i = 0; i < 2; ++i)
           for (uint8_t x : from_hex("EDA0BDEDB880")) b.push_back(x);
         return b;
       }()},
      {std::string("a\0b", 3), from_hex("61C08062")},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    Bytes block = k.block_start;
    block.resize(AES_CBC_256_KEY_SIZE);
    const Result encrypted = db.query("SELECT tavo_encrypt(?1, 'text')", {text(k.key)});
    ASSERT_EQ("", encrypted.error);
    EXPECT_EQ(reference_ciphertext(block, bytes_of("text")), encrypted.bytes);
  }
}

TEST(SqliteFunctions, BlobKeyIsReadAsAKeyFile) {
  Database db;
  const Bytes expected = db.query("SELECT tavo_encrypt('key', 'text')").bytes;
  for (const std::string file : {"key", "key\n", "key\r\n"}) {
    EXPECT_EQ(expected, db.query("SELECT tavo_encrypt(?1, 'text')", {blob(bytes_of(file))}).bytes);
  }
  // Only one line break is dropped; a raw key with whitespace is given as TEXT.
  EXPECT_NE(expected, db.query("SELECT tavo_encrypt('key\n', 'text')").bytes);
}

// Usage errors, whichever function: tavo_try_decrypt gives NULL for the data's faults only.
TEST(SqliteFunctions, AKeyThatIsNoKeyIsAnErrorInEveryFunction) {
  Database db;
  const Bytes ciphertext = ciphertext_of(kKey, bytes_of("text"));
  const struct {
    Arg key;
    std::string message;
  } cases[] = {
      {null(), "the key is NULL, not TEXT or a BLOB (an unset parameter?)"},
      {integer(1234), "the key is an INTEGER, not TEXT or a BLOB"},
      {text("bad \xFF key"), "the key: not UTF-8: byte 0xFF at byte offset 4"},
      {text("\xC0\x80"), "the key: not UTF-8: byte 0xC0 at byte offset 0"},
      {blob(from_hex("EFBBBF6B6579")), "the key file: starts with a byte-order mark"},
      {blob(bytes_of("key \n")),
       "the key would end in whitespace, byte 20 at byte offset 3, before the final line break"},
      {blob(bytes_of("key\n\n")), "byte 0A at byte offset 3"},
      {blob(bytes_of("key\r")), "byte 0D at byte offset 3;"},
      {blob(bytes_of("\n")), "the key file holds an empty key"},
      {blob({}), "the key file holds an empty key"},
  };
  for (const auto& c : cases) {
    for (const std::string function :
         {"tavo_encrypt", "tavo_encrypt_base64", "tavo_decrypt", "tavo_try_decrypt"}) {
      SCOPED_TRACE(function + ": " + c.message);
      const Arg data = function.rfind("tavo_encrypt", 0) == 0 ? text("text") : blob(ciphertext);
      const Result result = db.query("SELECT " + function + "(?1, ?2)", {c.key, data});
      EXPECT_THAT(result.error, HasSubstr(function + ": "));
      EXPECT_THAT(result.error, HasSubstr(c.message));
    }
  }
}

TEST(SqliteFunctions, EncryptRefusesWhatIsNotAUtf8Text) {
  Database db;
  const struct {
    Arg value;
    std::string message;
  } cases[] = {
      {blob(bytes_of("text")), "the text is a BLOB, not TEXT (CAST it AS TEXT"},
      {integer(42), "the text is an INTEGER, not TEXT"},
      {text("\xC0\x80"), "not UTF-8: byte 0xC0 at byte offset 0"},
      {text("\xED\xA0\x80"), "not UTF-8: byte 0xED at byte offset 0"},
      {text("ab\xE2\x82"), "not UTF-8: byte 0xE2 at byte offset 2"},
      {text("\xE2\x82\xAC"
            "a\xF0\x9F\x98"),
       "not UTF-8: byte 0xF0 at byte offset 4"},
      {text(std::string("a\0\xFF", 3)), "not UTF-8: byte 0xFF at byte offset 2"},
      {text("\xF4\x90\x80\x80"), "not UTF-8: byte 0xF4 at byte offset 0"},
  };
  for (const auto& c : cases) {
    for (const std::string function : {"tavo_encrypt", "tavo_encrypt_base64"}) {
      SCOPED_TRACE(function + ": " + c.message);
      const std::string error = db.query("SELECT " + function + "('k', ?1)", {c.value}).error;
      EXPECT_THAT(error, HasSubstr(function + ": "));
      EXPECT_THAT(error, HasSubstr(c.message));
    }
  }
}

TEST(SqliteFunctions, NullGivesNull) {
  Database db;
  for (const std::string function :
       {"tavo_encrypt", "tavo_encrypt_base64", "tavo_decrypt", "tavo_try_decrypt"}) {
    const Result result = db.query("SELECT " + function + "('k', NULL)");
    EXPECT_EQ("", result.error);
    EXPECT_EQ(SQLITE_NULL, result.type) << function;
  }
}

// Each failure of the data: an error naming it from tavo_decrypt, NULL from tavo_try_decrypt.
TEST(SqliteFunctions, EveryFailureOfTheDataIsAnErrorOrNull) {
  Database db;
  Bytes damaged = ciphertext_of(kKey, bytes_of("a text of two blocks, nearly"));
  damaged.back() ^= 0x01;
  const std::string ab = base64_of(ciphertext_of(kKey, bytes_of("ab")));
  const struct {
    std::string name;
    Arg data;
    std::string message;
  } cases[] = {
      {"wrong key", blob(ciphertext_of("another key", bytes_of("a secret"))),
       "wrong key or damaged data"},
      {"damaged", blob(damaged), "wrong key or damaged data"},
      {"bad padding byte",
       blob(ciphertext_of_blocks(kKey, from_hex("6162630505050505050505"
                                                "04"
                                                "05050505"))),
       "wrong key or damaged data"},
      {"bytes that are no text", blob(ciphertext_of(kKey, from_hex("41FF42"))),
       "wrong key or damaged data: the decrypted bytes are no text (byte 0xFF at byte offset 1)"},
      {"truncated sequence", blob(ciphertext_of(kKey, from_hex("F09F98"))),
       "(byte 0xF0 at byte offset 0)"},
      {"zero byte inside", blob(ciphertext_of(kKey, bytes_of(std::string("ab\0cd", 5)))),
       "the decrypted data holds a zero byte at byte offset 2, where the library ends the text"},
      {"zero byte first", blob(ciphertext_of(kKey, from_hex("0061"))),
       "zero byte at byte offset 0"},
      {"lone high surrogate", blob(ciphertext_of(kKey, from_hex("6CEDA080"))),
       "the text holds an unpaired surrogate U+D800 at index 1, which UTF-8 cannot represent"},
      {"lone low surrogate", blob(ciphertext_of(kKey, from_hex("EDB080"))),
       "unpaired surrogate U+DC00 at index 0"},
      {"reversed pair", blob(ciphertext_of(kKey, from_hex("EDB080EDA080"))),
       "unpaired surrogate U+DC00 at index 0"},
      {"high before a 4-byte form", blob(ciphertext_of(kKey, from_hex("EDA0BDF09F9880"))),
       "unpaired surrogate U+D83D at index 0"},
      {"not whole blocks", blob(Bytes(17, 1)), "17 bytes, not a whole number of 16-byte blocks"},
      {"Base64 of 3 bytes", text("QUJD"), "3 bytes, not a whole number of 16-byte blocks"},
      {"empty BLOB", blob({}), "the data is an empty BLOB, no ciphertext"},
      {"empty text", text(""), "the data holds no ciphertext"},
      {"line breaks only", text("\n\r\n"), "the data holds no ciphertext"},
      {"an integer", integer(7), "the data is an INTEGER, not a BLOB or TEXT holding Base64"},
      {"space", text("QUJD RA=="), "not Base64: unexpected byte 0x20 at byte offset 4"},
      {"lone CR", text(ab.substr(0, 4) + "\r" + ab.substr(4)),
       "not Base64: unexpected byte 0x0D at byte offset 4"},
      {"CR at the end", text(ab + "\r"), "unexpected byte 0x0D at byte offset 24"},
      {"URL alphabet", text("QUJD-_=="), "not Base64: unexpected '-' at byte offset 4"},
      {"no padding", text("QUJDRA"), "not Base64: 6 characters, not a multiple of 4"},
      {"data after padding", text("QQ==QUJD"),
       "not Base64: data after the padding, at byte offset 4"},
      {"three padding", text("Q==="), "not Base64: 3 padding characters"},
      {"stray bits, 2 padding", text("QR=="), "not Base64: stray bits in the last group"},
      {"stray bits, 1 padding", text("QUJ="), "not Base64: stray bits in the last group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), c.data}).error;
    EXPECT_THAT(error, HasSubstr("tavo_decrypt: "));
    EXPECT_THAT(error, HasSubstr(c.message));
    const Result quiet = db.query("SELECT tavo_try_decrypt(?1, ?2)", {text(kKey), c.data});
    EXPECT_EQ("", quiet.error);
    EXPECT_EQ(SQLITE_NULL, quiet.type);
  }
}

// Data that other programs wrote, which the app reads too.
TEST(SqliteFunctions, DecryptsStandardUtf8AndLongPaddingAsTheAppDoes) {
  Database db;
  const struct {
    std::string name;
    Bytes blocks;
    std::string text;
  } cases[] = {
      {"4-byte UTF-8",
       [] {
         Bytes b = bytes_of("emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E");
         b.resize(32, 32 - static_cast<uint8_t>(b.size()));
         return b;
       }(),
       "emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E"},
      {"padding of 28 bytes",
       [] {
         Bytes b = bytes_of("text");
         b.resize(32, 28);
         return b;
       }(),
       "text"},
      {"padding alone, 32 bytes", Bytes(32, 32), ""},
      {"padding alone, 240 bytes", Bytes(240, 240), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = db.query("SELECT tavo_decrypt(?1, ?2)",
                                   {text(kKey), blob(ciphertext_of_blocks(kKey, c.blocks))});
    ASSERT_EQ("", result.error);
    EXPECT_EQ(SQLITE_TEXT, result.type);
    EXPECT_EQ(c.text, result.text());
  }
}

// Deterministic and innocuous: allowed in an index on an expression and, with an untrusted
// schema, in a generated column and a view.
TEST(SqliteFunctions, StandInIndexesGeneratedColumnsAndViewsOfAnUntrustedSchema) {
  Database db;
  db.execute(
      "PRAGMA trusted_schema = OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, c BLOB,"
      "  plain TEXT GENERATED ALWAYS AS (tavo_try_decrypt('k', c)));"
      "CREATE INDEX t_plain ON t(tavo_try_decrypt('k', c));"
      "CREATE VIEW v AS SELECT id, tavo_decrypt('k', c) AS text FROM t;"
      "INSERT INTO t(id, c) VALUES (1, tavo_encrypt('k', 'one')), (2, tavo_encrypt('k', 'two'));");
  EXPECT_EQ("two", db.query("SELECT plain FROM t WHERE id = 2").text());
  EXPECT_EQ("one", db.query("SELECT text FROM v WHERE id = 1").text());
  EXPECT_EQ(SQLITE_INTEGER,
            db.query("SELECT id FROM t WHERE tavo_try_decrypt('k', c) = 'two'").type);
}

// Every single-bit flip and every cut of some ciphertexts: each gives a text (rarely: a flip
// scrambles a whole block) or a failure, and tavo_try_decrypt gives the same text or NULL.
TEST(SqliteFunctions, DamagedCiphertextGivesATextOrAFailureNeverAnythingElse) {
  Database db;
  for (const std::string& plain :
       {std::string("short"), std::string("日本語 \xF0\x9F\x98\x80 forty bytes of text here")}) {
    const Bytes good = db.query("SELECT tavo_encrypt(?1, ?2)", {text(kKey), text(plain)}).bytes;
    std::vector<Bytes> damaged;
    for (size_t i = 0; i < good.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes b = good;
        b[i] ^= static_cast<uint8_t>(1 << bit);
        damaged.push_back(b);
      }
    }
    for (size_t length = 0; length < good.size(); ++length) {
      damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (const Bytes& data : damaged) {
      const Result strict = db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), blob(data)});
      const Result quiet = db.query("SELECT tavo_try_decrypt(?1, ?2)", {text(kKey), blob(data)});
      ASSERT_EQ("", quiet.error);
      if (strict.error.empty()) {
        ASSERT_EQ(SQLITE_TEXT, strict.type);
        EXPECT_EQ(strict.bytes, quiet.bytes);
      } else {
        EXPECT_THAT(strict.error, HasSubstr("tavo_decrypt: "));
        EXPECT_EQ(SQLITE_NULL, quiet.type);
      }
    }
  }
}

// The extension's own allocations (SQLite's are its own library's, not watched): each one that
// fails makes the call fail with SQLite's out-of-memory error, and none is left behind.
TEST(SqliteFunctions, EveryFailedAllocationIsOutOfMemoryAndLeavesNothingBehind) {
  Database db;
  const Bytes ciphertext = ciphertext_of(kKey, from_hex("736D696C6520EDA0BDEDB880"));
  const struct {
    std::string sql;
    std::vector<Arg> args;
  } calls[] = {
      {"SELECT tavo_encrypt(?1, ?2)",
       {text("key \xF0\x9F\x98\x80"), text(std::string("a\0 \xF0\x9F\x98\x80", 7))}},
      {"SELECT tavo_encrypt(?1, 'text')", {blob(bytes_of("key\n"))}},
      {"SELECT tavo_encrypt_base64(?1, ?2)", {text(kKey), text("a text")}},
      {"SELECT tavo_decrypt(?1, ?2)", {text(kKey), blob(ciphertext)}},
      {"SELECT tavo_try_decrypt(?1, ?2)", {text(kKey), text(base64_of(ciphertext))}},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.sql);
    const Result expected = db.query(call.sql, call.args);
    ASSERT_EQ("", expected.error);
    for (int fail_at = 1;; ++fail_at) {
      Result result;
      int allocations = 0;
      size_t outstanding = 0;
      {
        const tavo::test::AllocationWatch watch(fail_at);
        result = db.query(call.sql, call.args);
        allocations = watch.allocations();
        outstanding = watch.outstanding();
      }
      EXPECT_EQ(0u, outstanding) << "failing allocation " << fail_at;
      if (fail_at > allocations) {
        EXPECT_EQ(expected.bytes, result.bytes);
        EXPECT_GT(fail_at, 1);
        break;
      }
      EXPECT_EQ("out of memory", result.error) << "failing allocation " << fail_at;
    }
  }
}

TEST(SqliteFunctions, ConnectionsOnManyThreadsAtOnceAgreeWithOneThread) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<Bytes> expected;
  {
    Database db;
    for (int i = 0; i < kRounds; ++i) {
      expected.push_back(
          db.query("SELECT tavo_encrypt(?1, ?2)",
                   {text("key " + std::to_string(i)), text("text é " + std::to_string(i))})
              .bytes);
    }
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Database db;
      for (int n = 0; n < kRounds; ++n) {
        const int i = (n + t * 17) % kRounds;
        const std::string key = "key " + std::to_string(i);
        const Result c = db.query("SELECT tavo_encrypt(?1, ?2)",
                                  {text(key), text("text é " + std::to_string(i))});
        const Result p = db.query("SELECT tavo_decrypt(?1, ?2)", {text(key), blob(c.bytes)});
        if (c.bytes != expected[static_cast<size_t>(i)] ||
            p.text() != "text é " + std::to_string(i)) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, mismatches.load());
}

}  // namespace
