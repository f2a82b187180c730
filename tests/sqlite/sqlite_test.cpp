// The SQL functions through SQLite's own API, on in-memory databases, the extension registered
// as SQLite registers a statically linked one. OpenSSL's AES-256-CBC is the reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../support/allocation_hooks.h"
#include "../support/bad_records.h"
#include "../support/test_bytes.h"
#include "aes_cbc_256.h"
#include "fixed_iv.h"

extern "C" int sqlite3_tavosqlite_init(sqlite3* db, char** error, const void* api);

namespace {

using tavo::test::base64_of;
using tavo::test::Bytes;
using tavo::test::from_hex;
using tavo::test::wrapped;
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

const char* const kAllFunctions[] = {"tavo_encrypt",       "tavo_encrypt_base64",
                                     "tavo_decrypt",       "tavo_try_decrypt",
                                     "tavo_decrypt_error", "tavo_decrypt_bytes"};

class Database {
 public:
  // encoding: as PRAGMA encoding names it.
  explicit Database(const std::string& encoding = "UTF-8") {
    static const int registered =
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tavosqlite_init));
    EXPECT_EQ(SQLITE_OK, registered);
    EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_));
    execute("PRAGMA encoding = '" + encoding + "'");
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

// The key is made once for the rows of a statement only where it cannot change from row to row:
// keys from a column or an expression of it decrypt each row under its own key, and a fixed key,
// made for the first row, still refuses the rows stored under another.
TEST(SqliteFunctions, EachRowIsDecryptedUnderTheKeyOfItsRow) {
  Database db;
  db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, key TEXT, data BLOB)");
  const struct { const char* key; const char* text; } rows[] = {
      {"first key", "one"}, {"second key", "two"}, {"first key", "three"}, {"second key", "four"}};
  for (const auto& row : rows) {
    const Result inserted = db.query("INSERT INTO notes (key, data) VALUES (?1, ?2)",
                                     {text(row.key), blob(ciphertext_of(row.key, bytes_of(row.text)))});
    ASSERT_EQ("", inserted.error);
  }
  const struct { std::string key; std::vector<Arg> args; std::string texts; } cases[] = {
      {"key", {}, "one|two|three|four"},
      {"CASE id % 2 WHEN 1 THEN 'first key' ELSE 'second key' END", {}, "one|two|three|four"},
      {"?1", {text("first key")}, "one|-|three|-"},
      {"?1", {text("second key")}, "-|two|-|four"},
      {"'second key'", {}, "-|two|-|four"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Result texts = db.query("SELECT group_concat(coalesce(tavo_try_decrypt(" + c.key +
                                      ", data), '-'), '|') FROM (SELECT * FROM notes ORDER BY id)",
                                  c.args);
    ASSERT_EQ("", texts.error);
    EXPECT_EQ(c.texts, texts.text());
  }
}

// A BLOB key is read as tavo-crypt --key-file reads a file, and tavo_raw_key() as
// --key-file-raw does: the same bytes give the same key block.
TEST(SqliteFunctions, KeyFilesAndRawKeysGiveTheKeyBlocksTavoCryptReads) {
  Database db;
  const std::string ascii40 = "0123456789abcdef0123456789abcdef01234567";
  const struct {
    std::string name;
    std::string key_sql;
    Bytes bytes;
    Bytes block_start;
  } cases[] = {
      {"key file", "?1", bytes_of("key"), bytes_of("key")},
      {"key file, LF", "?1", bytes_of("key\n"), bytes_of("key")},
      {"key file, CRLF", "?1", bytes_of("key\r\n"), bytes_of("key")},
      {"key file, 2-byte character", "?1", bytes_of("cl\xC3\xA9\n"), from_hex("636CC3A9")},
      {"key file, cut after 32", "?1", bytes_of(ascii40), bytes_of(ascii40.substr(0, 32))},
      {"raw", "tavo_raw_key(?1)", bytes_of("my key"), bytes_of("my key")},
      {"raw, zero-filled", "tavo_raw_key(?1)",
       [] {
         Bytes b = bytes_of("my key");
         b.resize(32);
         return b;
       }(),
       bytes_of("my key")},
      {"raw, ends in whitespace", "tavo_raw_key(?1)", bytes_of("key \n"), bytes_of("key \n")},
      {"raw, U+0000 and a pair", "tavo_raw_key(?1)", from_hex("C080EDA0BDEDB880"),
       from_hex("C080EDA0BDEDB880")},
      {"raw, byte 32 starts a character", "tavo_raw_key(?1)",
       bytes_of(ascii40.substr(0, 31) + "\xC3"), bytes_of(ascii40.substr(0, 31) + "\xC3")},
      {"raw, cut after 32", "tavo_raw_key(?1)", bytes_of(ascii40), bytes_of(ascii40.substr(0, 32))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = c.block_start;
    block.resize(AES_CBC_256_KEY_SIZE);
    const Result encrypted =
        db.query("SELECT tavo_encrypt(" + c.key_sql + ", 'text')", {blob(c.bytes)});
    ASSERT_EQ("", encrypted.error);
    EXPECT_EQ(reference_ciphertext(block, bytes_of("text")), encrypted.bytes);
  }
  // Only one line break is dropped; a key with whitespace is given as TEXT or raw.
  EXPECT_NE(db.query("SELECT tavo_encrypt('key', 'text')").bytes,
            db.query("SELECT tavo_encrypt('key\n', 'text')").bytes);
}

// Bytes that no key string gives; and the key block is no value SQL can keep: stored, it is
// NULL, which no function takes as a key.
TEST(SqliteFunctions, RawKeysThatNoKeyStringGivesAreRefused) {
  Database db;
  const struct {
    Arg bytes;
    std::string message;
  } cases[] = {
      {blob(from_hex("6B006B")), "byte 0x6B at byte offset 2 follows a zero byte"},
      {blob(from_hex("F09F9880")), "byte 0xF0 at byte offset 0 starts no character"},
      {blob(from_hex("C341")),
       "byte 0x41 at byte offset 1 cuts short the character that starts at byte offset 0"},
      {blob(from_hex("C181")), "byte 0xC1 at byte offset 0 is not the form"},
      {blob(Bytes(32, 0)),
       "the raw key holds only zero bytes, the key block of the empty key; for data stored "
       "under the empty key, give '' as the key"},
      {blob({}), "the raw key holds an empty key"},
      {text("key"), "the raw key is TEXT, not a BLOB"},
      {null(), "the raw key is NULL, not a BLOB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string error =
        db.query("SELECT tavo_decrypt(tavo_raw_key(?1), NULL)", {c.bytes}).error;
    EXPECT_THAT(error, HasSubstr("tavo_raw_key: "));
    EXPECT_THAT(error, HasSubstr(c.message));
  }
  // Evaluated once for a statement and used for every row.
  db.execute(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, c BLOB);"
      "INSERT INTO t(c) VALUES ('one'), ('two'), ('three');"
      "UPDATE t SET c = tavo_encrypt(tavo_raw_key(X'6B6579'), c);");
  EXPECT_EQ("3", db.query("SELECT count(*) FROM t WHERE tavo_try_decrypt('key', c) "
                          "IN ('one', 'two', 'three')")
                     .text());
}

// SQLite hands tavo_raw_key()'s key block from the call straight into the function that takes
// it, also through a scalar subquery or CASE, and drops it on the way through a FROM-subquery, a
// CTE, a window, DISTINCT or a table: the message names these, not an unset parameter.
TEST(SqliteFunctions, ARawKeyThatSqliteDroppedIsSaidToBeSo) {
  Database db;
  db.execute("CREATE TABLE kept AS SELECT tavo_raw_key(X'6B6579') AS k");
  const std::string under_key = db.query("SELECT hex(tavo_encrypt('key', 'text'))").text();
  const std::string lost =
      "tavo_encrypt: the key is NULL, not TEXT or a BLOB: a NULL value, such as readfile() of a "
      "file that it cannot read, or tavo_raw_key()'s key block, which SQLite drops on its way "
      "through a FROM-subquery, a CTE, a window or DISTINCT (give tavo_raw_key() in the call "
      "itself)";
  const std::string raw = "tavo_raw_key(X'6B6579')";
  const struct {
    std::string name;
    std::string sql;
    std::string error;  // empty: encrypts under the key
  } cases[] = {
      {"in the call", "SELECT hex(tavo_encrypt(" + raw + ", 'text'))", ""},
      {"scalar subquery", "SELECT hex(tavo_encrypt((SELECT " + raw + "), 'text'))", ""},
      {"CASE", "SELECT hex(tavo_encrypt(CASE WHEN 1 THEN " + raw + " END, 'text'))", ""},
      {"FROM-subquery", "SELECT hex(tavo_encrypt(k, 'text')) FROM (SELECT " + raw + " AS k)",
       lost},
      {"CTE", "WITH c(k) AS (SELECT " + raw + ") SELECT hex(tavo_encrypt(k, 'text')) FROM c",
       lost},
      {"materialized CTE",
       "WITH c(k) AS MATERIALIZED (SELECT " + raw + ") SELECT hex(tavo_encrypt(k, 'text')) FROM c",
       lost},
      {"window", "SELECT hex(tavo_encrypt(first_value(" + raw + ") OVER (), 'text'))", lost},
      {"DISTINCT",
       "SELECT hex(tavo_encrypt(k, 'text')) FROM (SELECT DISTINCT " + raw + " AS k)", lost},
      {"a table", "SELECT hex(tavo_encrypt(k, 'text')) FROM kept", lost},
      {"a NULL column", "SELECT hex(tavo_encrypt(NULL, 'text'))", lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = db.query(c.sql);
    EXPECT_EQ(c.error, result.error);
    if (c.error.empty()) EXPECT_EQ(under_key, result.text());
  }
  EXPECT_EQ(
      "tavo_encrypt: the key is NULL, not TEXT or a BLOB: a parameter that is unset or NULL (a "
      "parameter cannot hold tavo_raw_key()'s key block: give tavo_raw_key() in the call itself)",
      db.query("SELECT tavo_encrypt(?1, 'text')", {null()}).error);
  // Why docs/sqlite.md warns: to SQL the key block is NULL, so coalesce() takes the next
  // argument, and the data goes under another key without an error.
  EXPECT_EQ(db.query("SELECT hex(tavo_encrypt('other', 'text'))").text(),
            db.query("SELECT hex(tavo_encrypt(coalesce(" + raw + ", 'other'), 'text'))").text());
}

// Usage errors, whichever function: tavo_try_decrypt gives NULL for the data's faults only.
TEST(SqliteFunctions, AKeyThatIsNoKeyIsAnErrorInEveryFunction) {
  Database db;
  const Bytes ciphertext = ciphertext_of(kKey, bytes_of("text"));
  const struct {
    Arg key;
    std::string message;
  } cases[] = {
      {null(), "the key is NULL, not TEXT or a BLOB: a parameter that is unset or NULL"},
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
      {blob(from_hex("EFBBBF")), "the key file: starts with a byte-order mark"},
      {blob(bytes_of("key\t\n")), "the key would end in whitespace, byte 09 at byte offset 3"},
      // As tavo-crypt refuses a key file of `printf 'my key'; head -c 26 /dev/zero`.
      {blob([] {
         Bytes b = bytes_of("my key");
         b.resize(32);
         return b;
       }()),
       "the key file: a zero byte at byte offset 6, which modified UTF-8, the app's key block, "
       "holds as C0 80 (U+0000), so the key block would not be the key's bytes; give the key "
       "string itself as TEXT (without the file's line break) if the app's key string holds "
       "U+0000, or take the file's bytes as the key block with tavo_raw_key()"},
      {blob(bytes_of("key \xF0\x9F\x98\x80\n")),
       "the key file: a character beyond U+FFFF at byte offset 4"},
  };
  for (const auto& c : cases) {
    for (const std::string function : kAllFunctions) {
      const Arg data = function.rfind("tavo_encrypt", 0) == 0 ? text("text") : blob(ciphertext);
      for (const Arg& given : {data, null()}) {
        SCOPED_TRACE(function + (given.kind == Arg::kNull ? " on NULL: " : ": ") + c.message);
        const Result result = db.query("SELECT " + function + "(?1, ?2)", {c.key, given});
        EXPECT_THAT(result.error, HasSubstr(function + ": "));
        EXPECT_THAT(result.error, HasSubstr(c.message));
      }
    }
  }
}

// SQLite refuses the call before it runs, so that no function reads an argument it was not
// given.
TEST(SqliteFunctions, EachFunctionTakesExactlyItsNumberOfArguments) {
  Database db;
  const struct {
    std::string function;
    std::vector<std::string> wrong;
  } cases[] = {
      {"tavo_encrypt", {"'k'", "'k', 't', 3"}},
      {"tavo_encrypt_base64", {"'k'", "'k', 't', 76, 4"}},
      {"tavo_decrypt", {"'k'", "'k', X'00', 3"}},
      {"tavo_try_decrypt", {"'k'", "'k', X'00', 3"}},
      {"tavo_decrypt_error", {"'k'", "'k', X'00', 3"}},
      {"tavo_decrypt_bytes", {"'k'", "'k', X'00', 3"}},
      {"tavo_raw_key", {"", "X'00', 2"}},
      {"tavo_version", {"1"}},
  };
  for (const auto& c : cases) {
    for (const std::string& arguments : c.wrong) {
      SCOPED_TRACE(c.function + "(" + arguments + ")");
      EXPECT_EQ("prepare: wrong number of arguments to function " + c.function + "()",
                db.query("SELECT " + c.function + "(" + arguments + ")").error);
    }
  }
}

TEST(SqliteFunctions, VersionShowsTheIvFingerprintThatTavoCryptShows) {
  std::string iv_hex;
  for (const uint8_t byte : tavo::kFixedIv) {
    static const char kDigits[] = "0123456789abcdef";
    iv_hex += kDigits[byte >> 4];
    iv_hex += kDigits[byte & 15];
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(iv_hex.data()), iv_hex.size(), digest);
  char fingerprint[9];
  snprintf(fingerprint, sizeof fingerprint, "%02x%02x%02x%02x", digest[0], digest[1], digest[2],
           digest[3]);
  Database db;
  EXPECT_THAT(db.query("SELECT tavo_version()").text(),
              ::testing::MatchesRegex("tavo_sqlite [0-9]+\\.[0-9]+\\.[0-9]+ \\(Mbed TLS "
                                      "[0-9]+\\.[0-9]+\\.[0-9]+, IV fingerprint " +
                                      std::string(fingerprint) + "\\)"));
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
      {text("\xC3\xC3"), "not UTF-8: byte 0xC3 at byte offset 0"},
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

// One line by default; in lines of whole groups each ending in LF, the last too, as Android's
// Base64.DEFAULT writes at 76 (an exact number of lines gets no empty one).
TEST(SqliteFunctions, EncryptBase64WritesOneLineOrLinesOfTheWidthAsked) {
  Database db;
  // Ciphertexts of 16, 64, 112 (Base64 of two whole lines of 76) and 1008 bytes.
  for (const size_t length : {0u, 50u, 100u, 1000u}) {
    const std::string plain(length, 'x');
    const std::string b64 = base64_of(ciphertext_of(kKey, bytes_of(plain)));
    const struct {
      std::string width;
      std::string expected;
    } cases[] = {
        {"", b64},
        {", 0", b64},
        {", 76", wrapped(b64, 76, "\n")},
        {", 64", wrapped(b64, 64, "\n")},
        {", 4", wrapped(b64, 4, "\n")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(length) + c.width);
      const Result encoded =
          db.query("SELECT tavo_encrypt_base64(?1, ?2" + c.width + ")", {text(kKey), text(plain)});
      ASSERT_EQ("", encoded.error);
      EXPECT_EQ(c.expected, encoded.text());
      EXPECT_EQ(plain,
                db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), text(encoded.text())}).text());
    }
  }
  const struct {
    std::string width;
    std::string message;
  } refused[] = {
      {"75", "the line width 75 is not 0 (one line) or a multiple of 4 up to 1048576"},
      {"-4", "the line width -4 is not 0"},
      {"1048580", "the line width 1048580 is not 0"},
      {"'76'", "the line width is TEXT, not an INTEGER"},
      {"76.0", "the line width is a REAL, not an INTEGER"},
      {"NULL", "the line width is NULL, not an INTEGER"},
  };
  for (const auto& c : refused) {
    for (const std::string text_sql : {"'text'", "NULL"}) {
      SCOPED_TRACE(c.width + " for " + text_sql);
      const std::string error =
          db.query("SELECT tavo_encrypt_base64('k', " + text_sql + ", " + c.width + ")").error;
      EXPECT_THAT(error, ::testing::StartsWith("tavo_encrypt_base64: " + c.message));
    }
  }
}

TEST(SqliteFunctions, NullGivesNull) {
  Database db;
  for (const std::string function : kAllFunctions) {
    const Result result = db.query("SELECT " + function + "('k', NULL)");
    EXPECT_EQ("", result.error);
    EXPECT_EQ(SQLITE_NULL, result.type) << function;
  }
}

// Each failure of the data: an error naming it from tavo_decrypt, NULL from tavo_try_decrypt,
// the same reason from tavo_decrypt_error.
TEST(SqliteFunctions, EveryFailureOfTheDataIsAnErrorOrNullOrItsReason) {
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
       "the padding is right, but the decrypted data is not UTF-8: byte 0xFF at byte offset 1 (a text in "
       "another charset, such as Latin-1; rarely, a wrong key)"},
      {"truncated sequence", blob(ciphertext_of(kKey, from_hex("F09F98"))),
       "not UTF-8: byte 0xF0 at byte offset 0 (a text"},
      {"lead byte for a continuation", blob(ciphertext_of(kKey, from_hex("61C3C3"))),
       "not UTF-8: byte 0xC3 at byte offset 1 (a text"},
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
      // Only the highest of the stray bits set.
      {"high stray bit, 2 padding", text("QY=="), "not Base64: stray bits in the last group"},
      {"high stray bit, 1 padding", text("QUK="), "not Base64: stray bits in the last group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), c.data}).error;
    EXPECT_THAT(error, HasSubstr("tavo_decrypt: "));
    EXPECT_THAT(error, HasSubstr(c.message));
    const Result quiet = db.query("SELECT tavo_try_decrypt(?1, ?2)", {text(kKey), c.data});
    EXPECT_EQ("", quiet.error);
    EXPECT_EQ(SQLITE_NULL, quiet.type);
    const Result reason = db.query("SELECT tavo_decrypt_error(?1, ?2)", {text(kKey), c.data});
    EXPECT_EQ(SQLITE_TEXT, reason.type);
    EXPECT_EQ(error, "tavo_decrypt: " + reason.text());
  }
}

// The words of the record pipeline, tavo-crypt's too (its test reads the same table), another IV
// named where the tool names it; as a BLOB and as Base64.
TEST(SqliteFunctions, ABadRecordGetsTheWordsTheToolGives) {
  Database db;
  for (const auto& record : tavo::test::bad_records(tavo::test::key_block(kKey))) {
    SCOPED_TRACE(record.name);
    for (const Arg& data : {blob(record.ciphertext), text(base64_of(record.ciphertext))}) {
      EXPECT_EQ(record.words, db.query("SELECT tavo_decrypt_error(?1, ?2)", {text(kKey), data}).text());
      EXPECT_EQ("tavo_decrypt: " + record.words,
                db.query("SELECT tavo_decrypt(?1, ?2)", {text(kKey), data}).error);
    }
  }
}

// The hint goes where the key may be at fault, for a TEXT key only: a BLOB key is read as a
// key file, which drops one final line break and refuses a second.
TEST(SqliteFunctions, AWrongTextKeyEndingInALineBreakIsPointedOut) {
  Database db;
  const std::string hint = "the TEXT key ends in a line break, which is part of it";
  const Bytes ciphertext = ciphertext_of(kKey, bytes_of("text"));
  const Bytes other_key_no_text = ciphertext_of(kKey + "\n", from_hex("FF"));
  const struct {
    std::string name;
    Arg key;
    Bytes data;
    bool hinted;
  } cases[] = {
      {"TEXT key with LF", text(kKey + "\n"), ciphertext, true},
      {"TEXT key with CRLF", text(kKey + "\r\n"), ciphertext, true},
      {"no text under it", text(kKey + "\n"), ciphertext_of(kKey + "\n", from_hex("FF")), true},
      {"TEXT key without", text("another key"), ciphertext, false},
      {"BLOB key", blob(bytes_of("another key\n")), ciphertext, false},
      {"damage that is not the key's", text(kKey + "\n"), Bytes(17, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = db.query("SELECT tavo_decrypt(?1, ?2)", {c.key, blob(c.data)}).error;
    ASSERT_THAT(error, HasSubstr("tavo_decrypt: "));
    EXPECT_EQ(c.hinted, error.find(hint) != std::string::npos) << error;
  }
}

// Rows that other programs wrote (Latin-1, a zero byte, standard UTF-8) come back as they were
// encrypted, where tavo_decrypt refuses them or gives the app's reading; the cipher's own
// failures stay errors.
TEST(SqliteFunctions, DecryptBytesGivesThePlaintextBytesWhateverTheyHold) {
  Database db;
  for (const Bytes& plaintext :
       {from_hex("4772FCDF65"), bytes_of(std::string("ab\0cd", 5)), from_hex("C080EDA080"),
        from_hex("F09F9880"), Bytes{}, Bytes(100, 0xE9)}) {
    const Bytes ciphertext = ciphertext_of(kKey, plaintext);
    for (const Arg& data : {blob(ciphertext), text(base64_of(ciphertext))}) {
      const Result result = db.query("SELECT tavo_decrypt_bytes(?1, ?2)", {text(kKey), data});
      ASSERT_EQ("", result.error);
      EXPECT_EQ(SQLITE_BLOB, result.type);
      EXPECT_EQ(plaintext, result.bytes);
    }
  }
  EXPECT_EQ("tavo_decrypt_bytes: wrong key or damaged data",
            db.query("SELECT tavo_decrypt_bytes('other key', ?1)",
                     {blob(ciphertext_of(kKey, bytes_of("text")))})
                .error);
  EXPECT_EQ("tavo_decrypt_bytes: 17 bytes, not a whole number of 16-byte blocks",
            db.query("SELECT tavo_decrypt_bytes('k', zeroblob(17))").error);
}

// A TEXT literal of UTF-16 units, as a UTF-16 database of that byte order stores them.
std::string utf16_literal(const std::vector<uint16_t>& units, bool little_endian) {
  std::string hex;
  for (const uint16_t unit : units) {
    char pair[5];
    snprintf(pair, sizeof pair, "%04X",
             little_endian ? static_cast<unsigned>((unit & 0xFF) << 8 | unit >> 8) : unit);
    hex += pair;
  }
  return "CAST(X'" + hex + "' AS TEXT)";
}

std::vector<uint16_t> units_of(const std::u16string& text) { return {text.begin(), text.end()}; }

// In a UTF-16 database SQLite hands the functions UTF-16; a lone surrogate there is refused as
// malformed UTF-8 is, and every other text is the same text as in a UTF-8 database and
// decrypts back to the very units it was.
TEST(SqliteFunctions, UTF16DatabasesRefuseALoneSurrogateAndAgreeOtherwise) {
  Database utf8;
  for (const std::string encoding : {"UTF-16le", "UTF-16be"}) {
    Database db(encoding);
    const bool le = encoding == "UTF-16le";
    const auto units = [le](const std::vector<uint16_t>& values) {
      return utf16_literal(values, le);
    };
    const struct {
      std::string name;
      std::vector<uint16_t> text;
      std::string message;  // empty: encrypts as its UTF-8 does in a UTF-8 database
      std::string utf8;
    } cases[] = {
        {"a pair",
         {'a', 0xD83D, 0xDE00, 'b'},
         "",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"U+0000 and U+FFFF", {0, 0xFFFF, 0xE9}, "", std::string("\0\xEF\xBF\xBF\xC3\xA9", 6)},
        {"empty", {}, "", ""},
        // Not taken for byte-order marks, whichever the database's order.
        {"U+FEFF first", {0xFEFF, 'a', 'b', 'c'}, "", "\xEF\xBB\xBF" "abc"},
        {"U+FFFE first", {0xFFFE, 'a', 'b', 'c'}, "", "\xEF\xBF\xBE" "abc"},
        {"U+FEFF alone", {0xFEFF}, "", "\xEF\xBB\xBF"},
        {"U+FEFF twice", {0xFEFF, 0xFEFF, 'a'}, "", "\xEF\xBB\xBF\xEF\xBB\xBF" "a"},
        {"U+FFFE then U+FEFF", {0xFFFE, 0xFEFF}, "", "\xEF\xBF\xBE\xEF\xBB\xBF"},
        {"lone high", {'a', 0xD83D, 'b'}, "an unpaired surrogate U+D83D at index 1"},
        {"lone high at the end", {'a', 'b', 0xD800}, "an unpaired surrogate U+D800 at index 2"},
        {"lone low", {0xDE00, 'a'}, "an unpaired surrogate U+DE00 at index 0"},
        {"reversed pair", {0xDE00, 0xD83D}, "an unpaired surrogate U+DE00 at index 0"},
        {"high, high, low", {0xD83D, 0xD83D, 0xDE00}, "an unpaired surrogate U+D83D at index 0"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(encoding + ", " + c.name);
      const std::string as_text = "SELECT tavo_encrypt('k', " + units(c.text) + ")";
      const std::string as_key = "SELECT tavo_encrypt(" + units(c.text) + ", 'text')";
      if (!c.message.empty()) {
        EXPECT_EQ("tavo_encrypt: the text: not UTF-16: " + c.message, db.query(as_text).error);
        EXPECT_EQ("tavo_encrypt: the key: not UTF-16: " + c.message, db.query(as_key).error);
        EXPECT_EQ("tavo_decrypt_error: the key: not UTF-16: " + c.message,
                  db.query("SELECT tavo_decrypt_error(" + units(c.text) + ", NULL)").error);
        continue;
      }
      const Result encrypted = db.query(as_text);
      ASSERT_EQ("", encrypted.error);
      EXPECT_EQ(utf8.query("SELECT tavo_encrypt('k', ?1)", {text(c.utf8)}).bytes, encrypted.bytes);
      EXPECT_EQ(utf8.query("SELECT tavo_encrypt(?1, 'text')", {text(c.utf8)}).bytes,
                db.query(as_key).bytes);
      const std::string stored = db.query("SELECT hex(" + units(c.text) + ")").text();
      EXPECT_EQ(stored,
                db.query("SELECT hex(tavo_decrypt('k', ?1))", {blob(encrypted.bytes)}).text());
      // Re-keyed as docs/sqlite.md does it, the decrypted text going straight into tavo_encrypt.
      EXPECT_EQ(stored, db.query("SELECT hex(tavo_try_decrypt('new', tavo_encrypt('new', "
                                 "tavo_decrypt('k', ?1))))",
                                 {blob(encrypted.bytes)})
                            .text());
    }
  }
}

// A UTF-16 database's own terms: offsets into its TEXT as indexes of UTF-16 units, characters
// by code point, and a decrypted text that UTF-16 cannot hold well-formed named as such.
TEST(SqliteFunctions, UTF16DatabasesPlaceFaultsInTheirOwnTerms) {
  const struct {
    std::string name;
    std::vector<uint16_t> data;  // empty: the data is lone_surrogate's ciphertext
    std::string message;
  } cases[] = {
      {"printable", units_of(u"QUJD-_=="), "not Base64: unexpected '-' at index 4"},
      {"space", units_of(u"QUJD RA=="), "not Base64: unexpected U+0020 at index 4"},
      {"beyond ASCII", units_of(u"QUJD\u20AC==="), "not Base64: unexpected U+20AC at index 4"},
      {"beyond U+FFFF", units_of(u"QUJD\U0001F600A=="),
       "not Base64: unexpected U+1F600 at index 4"},
      {"after the padding", units_of(u"QQ==QUJD"),
       "not Base64: data after the padding, at index 4"},
      {"a lone surrogate", {'Q', 'U', 'J', 'D', 0xD800, 'A', '=', '='},
       "the data: not UTF-16: an unpaired surrogate U+D800 at index 4"},
      {"decrypted to a lone surrogate", {},
       "the text holds an unpaired surrogate U+D800 at index 1, which is not well-formed UTF-16"},
  };
  const Bytes lone_surrogate = ciphertext_of(kKey, from_hex("6CEDA080"));
  for (const std::string encoding : {"UTF-16le", "UTF-16be"}) {
    Database db(encoding);
    for (const auto& c : cases) {
      SCOPED_TRACE(encoding + ", " + c.name);
      const std::string data = c.data.empty() ? "?2" : utf16_literal(c.data, encoding == "UTF-16le");
      const std::vector<Arg> args = {text(kKey), blob(lone_surrogate), text(c.message)};
      EXPECT_EQ("tavo_decrypt: " + c.message,
                db.query("SELECT tavo_decrypt(?1, " + data + ")", args).error);
      EXPECT_EQ(SQLITE_NULL, db.query("SELECT tavo_try_decrypt(?1, " + data + ")", args).type);
      // The reason is TEXT in the database's encoding, which the bound message is turned into.
      EXPECT_EQ("1", db.query("SELECT tavo_decrypt_error(?1, " + data + ") IS ?3", args).text());
    }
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
      {"SELECT tavo_encrypt_base64(tavo_raw_key(?1), ?2, 76)", {blob(bytes_of("k")), text("a")}},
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
