// SQL functions that read and write the app's ciphertext where it is stored:
//   tavo_encrypt(key, text)      the BLOB that nativeEncrypt gives for the text
//   tavo_encrypt_base64(key, text)  its Base64 on one line, for columns of Base64 TEXT
//   tavo_decrypt(key, data)      the text that nativeDecrypt gives, or an SQL error saying why not
//   tavo_try_decrypt(key, data)  the same, with NULL where tavo_decrypt fails on the data
// Texts are standard UTF-8 on the SQL side and modified UTF-8, as the JVM hands them to the
// library, on the cipher's side; a text that the app would not see whole is an error, never a
// shorter or repaired text.
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>

#include "aes_cbc_256.h"
#include "heap_bytes.h"
#include "java_utf8.h"
#include "key_text.h"
#include "message.h"
#include "strict_base64.h"

SQLITE_EXTENSION_INIT1

namespace tavo {
namespace {

static_assert(kKeyBlockSize == AES_CBC_256_KEY_SIZE, "the key block is the AES-256 key");

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an INTEGER";
    case SQLITE_FLOAT:
      return "a REAL";
    case SQLITE_BLOB:
      return "a BLOB";
    case SQLITE_NULL:
      return "NULL";
    default:
      return "TEXT";
  }
}

// What the extension offers where a key is refused.
constexpr KeyAdvice kKeyAdvice = {"give '' as the key", nullptr, nullptr, nullptr};

// The key block of a key given as TEXT (the key string; '' the empty key), or as a BLOB read as a
// key file (readfile('key.txt')). (The pointer first, then the length: SQLite gives the length
// of the form last asked for.)
bool make_key_block(sqlite3_value* key, KeyBlock& block, Message& why) {
  const int type = sqlite3_value_type(key);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    why.say("the key is %s, not TEXT or a BLOB%s", type_name(type),
            type == SQLITE_NULL ? " (an unset parameter?)" : "");
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(type == SQLITE_TEXT ? sqlite3_value_text(key)
                                                                      : sqlite3_value_blob(key));
  const auto size = static_cast<size_t>(sqlite3_value_bytes(key));
  if (bytes == nullptr && (type == SQLITE_TEXT || size > 0)) {
    why.no_memory();
    return false;
  }
  KeyRules rules;
  rules.modified_utf8 = true;
  rules.empty_key = type == SQLITE_TEXT;
  const KeyProblem problem = type == SQLITE_TEXT
                                 ? key_block_from_text(bytes, size, rules, block)
                                 : key_block_from_key_file(bytes, size, rules, block);
  if (!problem) return true;
  say_key_problem(problem, type == SQLITE_TEXT ? "the key" : "the key file", kKeyAdvice, why);
  return false;
}

void fail(sqlite3_context* context, const char* function, const Message& why) {
  if (why.is_no_memory()) {
    sqlite3_result_error_nomem(context);
    return;
  }
  char message[sizeof "tavo_encrypt_base64: " + sizeof(Message)];
  snprintf(message, sizeof message, "%s: %s", function, why.c_str());
  sqlite3_result_error(context, message, -1);
}

bool encrypt(sqlite3_context* context, sqlite3_value* key, sqlite3_value* text, bool base64,
             Message& why) {
  KeyBlock key_block;
  if (!make_key_block(key, key_block, why)) return false;
  const int type = sqlite3_value_type(text);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return true;
  }
  if (type != SQLITE_TEXT) {
    why.say("the text is %s, not TEXT (CAST it AS TEXT to encrypt its text form)", type_name(type));
    return false;
  }
  const uint8_t* utf8 = sqlite3_value_text(text);
  if (utf8 == nullptr) {
    why.no_memory();
    return false;
  }
  const TextConversion modified =
      modified_utf8_from_utf8(utf8, static_cast<size_t>(sqlite3_value_bytes(text)));
  if (modified.status != TextConversion::Status::kOk) {
    say_text_problem(modified, why);
    return false;
  }
  if (modified.length() > AES_CBC_256_MAX_PLAINTEXT_LENGTH) {
    why.say("the text is too long: %zu bytes as the app stores it, more than %d", modified.length(),
            AES_CBC_256_MAX_PLAINTEXT_LENGTH);
    return false;
  }
  const auto length = static_cast<int32_t>(modified.length());
  const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
  HeapBytes ciphertext =
      HeapBytes::allocate(static_cast<size_t>(size), HeapBytes::Contents::kPublic);
  if (!ciphertext) {
    why.no_memory();
    return false;
  }
  if (aes_encrypt_cbc_256(key_block.data(), modified.text.data(), length, ciphertext.data()) !=
      size) {
    why.say("the cipher refused the text");
    return false;
  }
  if (!base64) {
    sqlite3_result_blob(context, ciphertext.data(), size, SQLITE_TRANSIENT);
    return true;
  }
  const HeapBytes encoded = encode_base64(ciphertext.data(), ciphertext.size());
  if (!encoded) {
    why.no_memory();
    return false;
  }
  sqlite3_result_text64(context, encoded.c_str(), encoded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return true;
}

// The ciphertext of a BLOB, or of TEXT holding Base64 (decoded into a buffer of its own); no
// bytes when there is none.
struct Ciphertext {
  HeapBytes decoded;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
};

Ciphertext ciphertext_of(sqlite3_value* data, Message& why) {
  const int type = sqlite3_value_type(data);
  if (type == SQLITE_BLOB) {
    Ciphertext blob{HeapBytes(), static_cast<const uint8_t*>(sqlite3_value_blob(data)),
                    static_cast<size_t>(sqlite3_value_bytes(data))};
    if (blob.length == 0) {
      why.say("the data is an empty BLOB, no ciphertext");
      blob.bytes = nullptr;
    }
    return blob;
  }
  if (type != SQLITE_TEXT) {
    why.say("the data is %s, not a BLOB or TEXT holding Base64", type_name(type));
    return Ciphertext();
  }
  const uint8_t* text = sqlite3_value_text(data);
  if (text == nullptr) {
    why.no_memory();
    return Ciphertext();
  }
  size_t length = 0;
  Base64Problem problem;
  Ciphertext decoded{
      decode_strict_base64(text, static_cast<size_t>(sqlite3_value_bytes(data)), length, problem)};
  if (!decoded.decoded) {
    say_base64_problem(problem, why);
    return decoded;
  }
  if (length == 0) {
    why.say("the data holds no ciphertext");
    return decoded;
  }
  decoded.bytes = decoded.decoded.data();
  decoded.length = length;
  return decoded;
}

// What nativeDecrypt gives, as standard UTF-8. The library gives null for the empty text as for
// a failure; here the padding alone is the empty text, as tavo-crypt reads it.
bool decrypt(sqlite3_context* context, sqlite3_value* key, sqlite3_value* data, bool quiet,
             Message& why) {
  KeyBlock key_block;
  if (!make_key_block(key, key_block, why)) return false;
  if (sqlite3_value_type(data) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return true;
  }
  // From here on a failure is the data's, which tavo_try_decrypt gives as NULL.
  const auto data_failed = [&] {
    if (quiet && !why.is_no_memory()) {
      sqlite3_result_null(context);
      return true;
    }
    return false;
  };
  const Ciphertext ciphertext = ciphertext_of(data, why);
  if (ciphertext.bytes == nullptr) return data_failed();
  const size_t length = ciphertext.length;
  if (length % AES_CBC_256_BLOCK_SIZE != 0 || length > INT32_MAX) {
    why.say("%zu bytes, not a whole number of 16-byte blocks", length);
    return data_failed();
  }
  HeapBytes decrypted = HeapBytes::allocate(length, HeapBytes::Contents::kSecret);
  if (!decrypted) {
    why.no_memory();
    return false;
  }
  const int32_t text_length = aes_decrypt_cbc_256(key_block.data(), ciphertext.bytes,
                                                  static_cast<int32_t>(length), decrypted.data());
  if (text_length < 0) {
    why.say("wrong key or damaged data");
    return data_failed();
  }
  const auto* zero =
      static_cast<const uint8_t*>(memchr(decrypted.data(), 0, static_cast<size_t>(text_length)));
  if (zero != nullptr) {
    why.say(
        "the decrypted data holds a zero byte at byte offset %zu, where the library ends the "
        "text: what follows would be lost",
        static_cast<size_t>(zero - decrypted.data()));
    return data_failed();
  }
  const TextConversion text = utf8_from_java_text(decrypted.data());
  switch (text.status) {
    case TextConversion::Status::kOk:
      break;
    case TextConversion::Status::kNotUtf8:
      why.say(
          "wrong key or damaged data: the decrypted bytes are no text (byte 0x%02X at byte "
          "offset %zu)",
          text.value, text.offset);
      return data_failed();
    case TextConversion::Status::kUnpairedSurrogate:
      say_text_problem(text, why);
      return data_failed();
    default:
      why.no_memory();
      return false;
  }
  sqlite3_result_text64(context, text.text.c_str(), text.length(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return true;
}

// The SQL functions, told apart by their user data.
struct Function {
  enum class Kind { kEncrypt, kEncryptBase64, kDecrypt, kTryDecrypt };
  const char* name;
  Kind kind;
};
constexpr Function kFunctions[] = {{"tavo_encrypt", Function::Kind::kEncrypt},
                                   {"tavo_encrypt_base64", Function::Kind::kEncryptBase64},
                                   {"tavo_decrypt", Function::Kind::kDecrypt},
                                   {"tavo_try_decrypt", Function::Kind::kTryDecrypt}};

void call(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  const auto* function = static_cast<const Function*>(sqlite3_user_data(context));
  Message why;
  const bool done =
      function->kind == Function::Kind::kEncrypt || function->kind == Function::Kind::kEncryptBase64
          ? encrypt(context, argv[0], argv[1], function->kind == Function::Kind::kEncryptBase64,
                    why)
          : decrypt(context, argv[0], argv[1], function->kind == Function::Kind::kTryDecrypt, why);
  if (!done) fail(context, function->name, why);
}

}  // namespace
}  // namespace tavo

// The entry point that `.load tavo_sqlite` finds by the file's name. The functions depend on
// their arguments alone and change nothing, so they may stand in indexes, generated columns,
// views and triggers.
extern "C" __attribute__((visibility("default"))) int sqlite3_tavosqlite_init(
    sqlite3* db, char** /*error*/, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#ifdef SQLITE_INNOCUOUS
  flags |= SQLITE_INNOCUOUS;
#endif
  for (const tavo::Function& function : tavo::kFunctions) {
    // The user data is only read.
    void* const user_data = const_cast<tavo::Function*>(&function);
    const int rc = sqlite3_create_function_v2(db, function.name, 2, flags, user_data, tavo::call,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}
