// The SQL functions on an in-memory database, on any key and data: tavo_decrypt gives a text or
// an error, tavo_try_decrypt the same text or NULL, tavo_decrypt_error NULL or the reason, and
// tavo_decrypt_bytes bytes wherever tavo_decrypt reads; every text they give, tavo_encrypt takes
// and it decrypts back to itself; every text that tavo_encrypt takes decrypts back byte for byte,
// from the BLOB and from tavo_encrypt_base64's Base64, on one line and in lines of 76.
// Input: a mode byte, a key length byte, the key, then the data:
//   mode & 3 == 0: the data as a BLOB; 1: as TEXT (Base64); 2: a plaintext that the codec first
//   encrypts (under a printable key, whose key block is its bytes), which drives the text checks
//   with every kind of decrypted byte; 3: a text for tavo_encrypt and tavo_encrypt_base64.
//   mode & 4: the key as a BLOB (a key file's contents) rather than TEXT.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/test_bytes.h"
#include "aes_cbc_256.h"

extern "C" int sqlite3_tavosqlite_init(sqlite3* db, char** error, const void* api);

namespace {

using Bytes = std::vector<uint8_t>;

struct Value {
  enum Kind { kText, kBlob } kind;
  const Bytes* bytes;
};

// What a call gave: ok with its type and bytes, or an error.
struct Result {
  bool ok = false;
  int type = SQLITE_NULL;
  Bytes bytes;
};

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    if (sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tavosqlite_init)) !=
            SQLITE_OK ||
        sqlite3_open(":memory:", &opened) != SQLITE_OK) {
      abort();
    }
    return opened;
  }();
  return db;
}

void bind(sqlite3_stmt* statement, int at, const Value& value) {
  const auto* data = reinterpret_cast<const char*>(tavo::test::input_pointer(*value.bytes));
  const auto size = static_cast<int>(value.bytes->size());
  if (value.kind == Value::kText) {
    sqlite3_bind_text(statement, at, data, size, SQLITE_STATIC);
  } else {
    sqlite3_bind_blob(statement, at, data, size, SQLITE_STATIC);
  }
}

Result call(const char* function, const Value& key, const Value& data, const char* more = "") {
  const std::string sql = std::string("SELECT ") + function + "(?1, ?2" + more + ")";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) abort();
  bind(statement, 1, key);
  bind(statement, 2, data);
  Result result;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    result.ok = true;
    result.type = sqlite3_column_type(statement, 0);
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    result.bytes.assign(bytes, bytes + sqlite3_column_bytes(statement, 0));
  }
  sqlite3_finalize(statement);
  return result;
}

void check_decryption(const Value& key, const Value& data) {
  const Result strict = call("tavo_decrypt", key, data);
  const Result quiet = call("tavo_try_decrypt", key, data);
  const Result reason = call("tavo_decrypt_error", key, data);
  const Result bytes = call("tavo_decrypt_bytes", key, data);
  // Only a key that is no key is an error for them all.
  if (quiet.ok != reason.ok || (!quiet.ok && bytes.ok)) __builtin_trap();
  if (!strict.ok) {
    if (quiet.ok && (quiet.type != SQLITE_NULL || reason.type != SQLITE_TEXT)) __builtin_trap();
    return;
  }
  if (strict.type != SQLITE_TEXT || !quiet.ok || quiet.bytes != strict.bytes) __builtin_trap();
  if (reason.type != SQLITE_NULL || !bytes.ok || bytes.type != SQLITE_BLOB) __builtin_trap();
  const Value text{Value::kText, &strict.bytes};
  const Result again = call("tavo_encrypt", key, text);
  if (!again.ok || again.type != SQLITE_BLOB) __builtin_trap();
  const Value ciphertext{Value::kBlob, &again.bytes};
  const Result back = call("tavo_decrypt", key, ciphertext);
  if (!back.ok || back.bytes != strict.bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const int mode = input[0] & 3;
  const bool blob_key = input[0] & 4;
  const size_t key_length = input[1] % 40;
  if (size < 2 + key_length) return 0;
  Bytes key_bytes(input + 2, input + 2 + key_length);
  Bytes data(input + 2 + key_length, input + size);
  const Value key{blob_key ? Value::kBlob : Value::kText, &key_bytes};

  switch (mode) {
    case 0:
      check_decryption(key, Value{Value::kBlob, &data});
      break;
    case 1:
      check_decryption(key, Value{Value::kText, &data});
      break;
    case 2: {
      for (uint8_t& b : key_bytes) b = static_cast<uint8_t>(' ' + b % 95);
      const Value text_key{Value::kText, &key_bytes};
      const tavo::test::Bytes block =
          tavo::test::key_block(std::string(key_bytes.begin(), key_bytes.end()));
      const auto length = static_cast<int32_t>(data.size());
      Bytes ciphertext(static_cast<size_t>(aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr)));
      if (aes_encrypt_cbc_256(block.data(), tavo::test::input_pointer(data), length,
                              ciphertext.data()) != static_cast<int32_t>(ciphertext.size())) {
        __builtin_trap();
      }
      check_decryption(text_key, Value{Value::kBlob, &ciphertext});
      break;
    }
    default: {
      const Result encrypted = call("tavo_encrypt", key, Value{Value::kText, &data});
      if (!encrypted.ok) break;
      if (encrypted.type != SQLITE_BLOB) __builtin_trap();
      const Result back = call("tavo_decrypt", key, Value{Value::kBlob, &encrypted.bytes});
      if (!back.ok || back.bytes != data) __builtin_trap();
      const Result encoded = call("tavo_encrypt_base64", key, Value{Value::kText, &data});
      if (!encoded.ok || encoded.type != SQLITE_TEXT) __builtin_trap();
      const Result decoded = call("tavo_decrypt", key, Value{Value::kText, &encoded.bytes});
      if (!decoded.ok || decoded.bytes != data) __builtin_trap();
      const Result lines = call("tavo_encrypt_base64", key, Value{Value::kText, &data}, ", 76");
      if (!lines.ok || lines.type != SQLITE_TEXT || lines.bytes.back() != '\n') __builtin_trap();
      const Result unwrapped = call("tavo_decrypt", key, Value{Value::kText, &lines.bytes});
      if (!unwrapped.ok || unwrapped.bytes != data) __builtin_trap();
      break;
    }
  }
  return 0;
}
