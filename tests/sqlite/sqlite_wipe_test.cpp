// What a call of an SQL function leaves behind, searched as the bridge's wipe tests search: the
// stack it ran on and the blocks the extension freed may not hold the key block, the round key
// after it, the key or the text. Each statement is prepared and bound beforehand, so that only
// sqlite3_step runs under watch; SQLite's own copies of the arguments and the result are in its
// library's allocations, which are not watched, and on its heap, not the stack.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../support/secret_search.h"
#include "../support/test_bytes.h"
#include "../support/wipe_checks.h"
#include "fixed_iv.h"

extern "C" int sqlite3_tavosqlite_init(sqlite3* db, char** error, const void* api);

namespace tavo::test {
namespace {

struct Scenario {
  const char* name;
  const char* sql;  // ?1 the key as the scenario gives it, ?2 the text or the data
  enum Key { kText, kKeyFile, kRawKey } key;
  enum Data { kPlaintext, kCiphertext, kBase64 } data;
  std::string plaintext;  // the bytes that the cipher encrypts or decrypts to
  std::string sql_form;   // the text as SQL holds it, in standard UTF-8
  bool padded = true;     // false: the ciphertext holds plaintext as it is, no padding added
  bool utf16 = false;     // in a UTF-16 database (the text ASCII, for its UTF-16 form)
};

const Scenario kScenarios[] = {
    {"TEXT key, encrypt", "SELECT tavo_encrypt(?1, ?2)", Scenario::kText, Scenario::kPlaintext,
     kAscii, kAscii},
    {"key file, encrypt beyond U+FFFF", "SELECT tavo_encrypt(?1, ?2)", Scenario::kKeyFile,
     Scenario::kPlaintext, kBeyondU_FFFF, kBeyondU_FFFFStandard},
    {"TEXT key, encrypt to Base64 lines", "SELECT tavo_encrypt_base64(?1, ?2, 76)", Scenario::kText,
     Scenario::kPlaintext, kAscii, kAscii},
    {"TEXT key, decrypt", "SELECT tavo_decrypt(?1, ?2)", Scenario::kText, Scenario::kCiphertext,
     kBeyondU_FFFF, kBeyondU_FFFFStandard},
    {"key file, decrypt Base64 with a rewrite", "SELECT tavo_decrypt(?1, ?2)", Scenario::kKeyFile,
     Scenario::kBase64, kBeyondU_FFFFStandard, kBeyondU_FFFFStandard},
    {"raw key, decrypt to bytes", "SELECT tavo_decrypt_bytes(tavo_raw_key(?1), ?2)",
     Scenario::kRawKey, Scenario::kCiphertext, kAscii, kAscii},
    {"TEXT key, the reason of a readable row", "SELECT tavo_decrypt_error(?1, ?2)", Scenario::kText,
     Scenario::kBase64, kAscii, kAscii},
    {"TEXT key, bad padding", "SELECT tavo_try_decrypt(?1, ?2)", Scenario::kText,
     Scenario::kCiphertext, kBadlyPadded, kBadlyPadded, false},
    {"TEXT key, decrypt in a UTF-16 database", "SELECT tavo_decrypt(?1, ?2)", Scenario::kText,
     Scenario::kCiphertext, kAscii, kAscii, true, true},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

Bytes utf16le_of_ascii(const std::string& ascii) {
  Bytes utf16le;
  for (const char c : ascii) utf16le.insert(utf16le.end(), {static_cast<uint8_t>(c), 0});
  return utf16le;
}

class Call {
 public:
  explicit Call(const Scenario& scenario)
      : scenario_(scenario),
        key_block_(key_block(kWipeKey)),
        plaintext_(bytes_of(scenario.plaintext)),
        ciphertext_(openssl_cbc_encrypt(key_block_, kFixedIv, plaintext_, scenario.padded)) {
    switch (scenario.key) {
      case Scenario::kText:
        key_ = bytes_of(kWipeKey);
        break;
      case Scenario::kKeyFile:
        key_ = bytes_of(kWipeKey + "\n");
        break;
      case Scenario::kRawKey:
        key_ = key_block_;
        break;
    }
    switch (scenario.data) {
      case Scenario::kPlaintext:
        data_ = bytes_of(scenario.sql_form);
        break;
      case Scenario::kCiphertext:
        data_ = ciphertext_;
        break;
      case Scenario::kBase64:
        data_ = bytes_of(base64_of(ciphertext_));
        break;
    }
    static const int registered =
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tavosqlite_init));
    ready_ = registered == SQLITE_OK && sqlite3_open(":memory:", &db_) == SQLITE_OK &&
             (!scenario.utf16 || sqlite3_exec(db_, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr,
                                              nullptr) == SQLITE_OK) &&
             sqlite3_prepare_v2(db_, scenario.sql, -1, &statement_, nullptr) == SQLITE_OK;
    if (!ready_) return;
    const auto* key = reinterpret_cast<const char*>(key_.data());
    if (scenario.key == Scenario::kText) {
      sqlite3_bind_text(statement_, 1, key, static_cast<int>(key_.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_blob(statement_, 1, key, static_cast<int>(key_.size()), SQLITE_STATIC);
    }
    const auto* data = reinterpret_cast<const char*>(data_.data());
    if (scenario.data == Scenario::kCiphertext) {
      sqlite3_bind_blob(statement_, 2, data, static_cast<int>(data_.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_text(statement_, 2, data, static_cast<int>(data_.size()), SQLITE_STATIC);
    }
  }
  ~Call() {
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void run() {
    sqlite3_reset(statement_);
    step_ = sqlite3_step(statement_);
  }

  // A call refused earlier than it should be would leave nothing to find. The result read, the
  // statement gives back what it still holds (tavo_raw_key's key block).
  bool gave_the_right_result_and_finish() {
    const bool right = gave_the_right_result();
    sqlite3_reset(statement_);
    return right;
  }

  std::vector<Secret> secrets() const {
    std::vector<Secret> secrets = key_secrets(key_block_);
    secrets.push_back({"the key", bytes_of(kWipeKey)});
    secrets.push_back({"the text", plaintext_});
    if (scenario_.sql_form != scenario_.plaintext) {
      secrets.push_back({"the text's other form", bytes_of(scenario_.sql_form)});
    }
    if (scenario_.utf16) {
      secrets.push_back({"the text in UTF-16", utf16le_of_ascii(scenario_.sql_form)});
    }
    return secrets;
  }

 private:
  bool gave_the_right_result() const {
    if (!ready_ || step_ != SQLITE_ROW) return false;
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, 0));
    const Bytes result(bytes, bytes + sqlite3_column_bytes(statement_, 0));
    const std::string sql = scenario_.sql;
    if (!scenario_.padded || sql.find("tavo_decrypt_error") != std::string::npos) {
      return sqlite3_column_type(statement_, 0) == SQLITE_NULL;
    }
    if (sql.find("tavo_encrypt_base64") != std::string::npos) {
      return result == bytes_of(wrapped(base64_of(ciphertext_), 76, "\n"));
    }
    if (sql.find("tavo_encrypt") != std::string::npos) return result == ciphertext_;
    if (sql.find("tavo_decrypt_bytes") != std::string::npos) return result == plaintext_;
    return result ==
           (scenario_.utf16 ? utf16le_of_ascii(scenario_.sql_form) : bytes_of(scenario_.sql_form));
  }

  const Scenario& scenario_;
  Bytes key_block_;
  Bytes plaintext_;
  Bytes ciphertext_;
  Bytes key_;
  Bytes data_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool ready_ = false;
  int step_ = 0;
};

class SqliteWipes : public ::testing::TestWithParam<Scenario> {};

TEST_P(SqliteWipes, NothingSecretStaysOnTheStack) {
  Call call(GetParam());
  expect_nothing_secret_on_the_stack([&call] { call.run(); },
                                     [&call] { return call.gave_the_right_result_and_finish(); },
                                     call.secrets());
}

TEST_P(SqliteWipes, NoFreedBlockHoldsASecret) {
  Call call(GetParam());
  call.run();
  ASSERT_TRUE(call.gave_the_right_result_and_finish());
  expect_no_freed_block_holds_a_secret([&call] { call.run(); },
                                       [&call] { return call.gave_the_right_result_and_finish(); },
                                       call.secrets());
}

INSTANTIATE_TEST_SUITE_P(Calls, SqliteWipes, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
}  // namespace tavo::test
