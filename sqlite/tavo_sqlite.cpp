// SQL functions that read and write the app's ciphertext where it is stored:
//   tavo_encrypt(key, text)         the BLOB that nativeEncrypt gives for the text
//   tavo_encrypt_base64(key, text [, width])  its Base64, for columns of Base64 TEXT: on one
//                                   line, or in lines of width characters each ending in LF
//   tavo_decrypt(key, data)         the text that nativeDecrypt gives, or an SQL error saying why
//   tavo_try_decrypt(key, data)     the same, with NULL where tavo_decrypt fails on the data
//   tavo_decrypt_error(key, data)   why tavo_decrypt fails on the data, NULL where it does not
//   tavo_decrypt_bytes(key, data)   the decrypted bytes as a BLOB, whatever text they hold
//   tavo_raw_key(bytes)             a key block given as it is, for the key argument
//   tavo_version()                  the extension's version and its IV's fingerprint
// Texts are standard UTF-8 (or, in a UTF-16 database, UTF-16) on the SQL side and modified
// UTF-8, as the JVM hands them to the library, on the cipher's side; a text that the app would
// not see whole is an error, never a shorter or repaired text.
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "heap_bytes.h"
#include "iv_fingerprint.h"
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

// The ways a user gives a key in SQL, offered where a key is refused.
constexpr KeyAdvice kKeyAdvice = {
    "give '' as the key",
    "give the key string itself as TEXT (without the file's line break)",
    "tavo_raw_key()",
    "give it as the key itself, not through tavo_raw_key()",
};

// The type of the pointer values that tavo_raw_key() gives: SQL sees them as NULL, cannot store
// them, and only a function that asks for this type gets the key block.
constexpr char kRawKeyType[] = "tavo_raw_key";

// The bytes of a BLOB, never a null pointer: SQLite gives none for an empty BLOB, and the
// rules copy from what they are given (memcpy takes no null pointer, even for 0 bytes). No bytes
// with size > 0 is SQLite out of memory.
const uint8_t* blob_bytes(sqlite3_value* value, size_t& size) {
  static const uint8_t kEmpty = 0;
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(value));
  size = static_cast<size_t>(sqlite3_value_bytes(value));
  return bytes != nullptr ? bytes : size == 0 ? &kEmpty : nullptr;
}

void wipe_and_free_key_block(void* block) {
  mbedtls_platform_zeroize(block, kKeyBlockSize);
  free(block);
}

// How a function reads TEXT: as UTF-8, or, registered for a UTF-16 database, from the UTF-16
// stored there. SQLite's own conversion of UTF-16 to UTF-8 joins a lone surrogate with the unit
// after it or replaces it, so that another text would reach the cipher without an error.
enum class TextForm { kUtf8, kUtf16 };

// The UTF-8 of a TEXT value, or no text and why (what names the value in the message).
const uint8_t* utf8_of(sqlite3_value* value, TextForm form, const char* what, size_t& length,
                       Message& why) {
  if (form == TextForm::kUtf16) {
    const auto* units = static_cast<const uint16_t*>(sqlite3_value_text16(value));
    if (units == nullptr) {
      why.no_memory();
      return nullptr;
    }
    const size_t count = static_cast<size_t>(sqlite3_value_bytes16(value)) / 2;
    for (size_t i = 0; i < count; ++i) {
      const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
      const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
      if (high && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        why.say("%s: not UTF-16: an unpaired surrogate U+%04X at index %zu", what, units[i], i);
        return nullptr;
      }
    }
  }
  const uint8_t* text = sqlite3_value_text(value);
  if (text == nullptr) {
    why.no_memory();
    return nullptr;
  }
  length = static_cast<size_t>(sqlite3_value_bytes(value));
  return text;
}

// A text that the conversions made, hence standard UTF-8, as the result. For a UTF-16 database
// it is handed over as UTF-16: SQLite's own conversion would give U+FFFE and U+FFFF as U+FFFD.
bool result_text(sqlite3_context* context, TextForm form, const HeapBytes& utf8, size_t length,
                 Message& why) {
  if (form == TextForm::kUtf8) {
    sqlite3_result_text64(context, utf8.c_str(), length, SQLITE_TRANSIENT, SQLITE_UTF8);
    return true;
  }
  // Each byte gives at most one unit.
  const HeapBytes utf16 = HeapBytes::allocate(2 * length + 2, HeapBytes::Contents::kSecret);
  if (!utf16) {
    why.no_memory();
    return false;
  }
  const uint8_t* in = utf8.data();
  auto* const units = reinterpret_cast<uint16_t*>(utf16.data());
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    const uint8_t lead = in[i];
    const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t code_point = size == 1 ? lead : lead & (0x7Fu >> size);
    for (size_t k = 1; k < size; ++k) code_point = code_point << 6 | (in[i + k] & 0x3Fu);
    i += size;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      units[count++] = static_cast<uint16_t>(0xD800 | code_point >> 10);
      units[count++] = static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF));
    } else {
      units[count++] = static_cast<uint16_t>(code_point);
    }
  }
  sqlite3_result_text64(context, utf16.c_str(), 2 * count, SQLITE_TRANSIENT, SQLITE_UTF16);
  return true;
}

// The key block, and whether a TEXT key ends in a line break, which a wrong-key message points
// out: a key read from a file as text (Python's read(), say) keeps it.
struct Key {
  KeyBlock block;
  bool text_ends_in_line_break = false;
};

// The key block of a key given as TEXT (the key string; '' the empty key), as a BLOB read as a
// key file (readfile('key.txt')) exactly as tavo-crypt --key-file reads one, or as a key block
// from tavo_raw_key(). (The pointer first, then the length: SQLite gives the length of the form
// last asked for.)
bool make_key(sqlite3_value* value, TextForm form, Key& key, Message& why) {
  if (const void* raw = sqlite3_value_pointer(value, kRawKeyType)) {
    memcpy(key.block.data(), raw, kKeyBlockSize);
    return true;
  }
  const int type = sqlite3_value_type(value);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    why.say("the key is %s, not TEXT or a BLOB%s", type_name(type),
            type == SQLITE_NULL ? " (an unset parameter?)" : "");
    return false;
  }
  KeyRules rules;
  KeyProblem problem;
  if (type == SQLITE_TEXT) {
    size_t length = 0;
    const uint8_t* text = utf8_of(value, form, "the key", length, why);
    if (text == nullptr) return false;
    key.text_ends_in_line_break = length > 0 && text[length - 1] == '\n';
    rules.modified_utf8 = true;
    rules.empty_key = true;
    problem = key_block_from_text(text, length, rules, key.block);
  } else {
    size_t size = 0;
    const uint8_t* file = blob_bytes(value, size);
    if (file == nullptr) {
      why.no_memory();
      return false;
    }
    problem = key_block_from_key_file(file, size, rules, key.block);
  }
  if (!problem) return true;
  say_key_problem(problem, type == SQLITE_TEXT ? "the key" : "the key file", kKeyAdvice, why);
  return false;
}

// make_key once for the rows of a statement: SQLite keeps the key with the statement where the
// argument cannot change from row to row (a literal, a parameter) and drops it where it can; the
// kept copy is wiped when SQLite lets it go.
bool statement_key(sqlite3_context* context, sqlite3_value* value, TextForm form, Key& key,
                   Message& why) {
  if (const auto* kept = static_cast<const Key*>(sqlite3_get_auxdata(context, 0))) {
    memcpy(key.block.data(), kept->block.data(), kKeyBlockSize);
    key.text_ends_in_line_break = kept->text_ends_in_line_break;
    return true;
  }
  if (!make_key(value, form, key, why)) return false;
  if (void* room = sqlite3_malloc(sizeof(Key))) {
    Key* const copy = new (room) Key;
    memcpy(copy->block.data(), key.block.data(), kKeyBlockSize);
    copy->text_ends_in_line_break = key.text_ends_in_line_break;
    sqlite3_set_auxdata(context, 0, copy, [](void* kept) {
      static_cast<Key*>(kept)->~Key();
      sqlite3_free(kept);
    });
  }
  return true;
}

// tavo_raw_key(bytes): the key block itself, as tavo-crypt --key-file-raw takes a file: the
// first 32 bytes, zero-filled, refused unless some key string of the app gives them.
bool raw_key(sqlite3_context* context, sqlite3_value* value, Message& why) {
  if (sqlite3_value_type(value) != SQLITE_BLOB) {
    why.say("the raw key is %s, not a BLOB (readfile('key.bin'), or X'...')",
            type_name(sqlite3_value_type(value)));
    return false;
  }
  size_t size = 0;
  const uint8_t* file = blob_bytes(value, size);
  if (file == nullptr) {
    why.no_memory();
    return false;
  }
  KeyBlock block;
  const KeyProblem problem = key_block_from_raw_key_file(file, size, KeyRules(), block);
  if (problem) {
    say_key_problem(problem, "the raw key", kKeyAdvice, why);
    return false;
  }
  void* const owned = malloc(kKeyBlockSize);
  if (owned == nullptr) {
    why.no_memory();
    return false;
  }
  memcpy(owned, block.data(), kKeyBlockSize);
  // SQLite owns it now, and hands it to the destructor when the value goes.
  sqlite3_result_pointer(context, owned, kRawKeyType, wipe_and_free_key_block);
  return true;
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

// The line width that tavo_encrypt_base64's third argument asks for: 0 for one line, or lines of
// whole 4-character groups (76: Android's Base64.DEFAULT, 64: openssl's). Refused otherwise.
bool line_width(sqlite3_value* value, size_t& columns, Message& why) {
  constexpr sqlite3_int64 kWidest = 1 << 20;
  const int type = sqlite3_value_type(value);
  if (type != SQLITE_INTEGER) {
    why.say("the line width is %s, not an INTEGER", type_name(type));
    return false;
  }
  const sqlite3_int64 width = sqlite3_value_int64(value);
  if (width < 0 || width > kWidest || width % 4 != 0) {
    why.say(
        "the line width %lld is not 0 (one line) or a multiple of 4 up to %lld (76: Android's "
        "Base64.DEFAULT)",
        width, kWidest);
    return false;
  }
  columns = static_cast<size_t>(width);
  return true;
}

bool encrypt(sqlite3_context* context, int count, sqlite3_value** arguments, TextForm form,
             bool base64, Message& why) {
  Key key;
  if (!statement_key(context, arguments[0], form, key, why)) return false;
  size_t columns = 0;
  if (count == 3 && !line_width(arguments[2], columns, why)) return false;
  sqlite3_value* const text = arguments[1];
  const int type = sqlite3_value_type(text);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return true;
  }
  if (type != SQLITE_TEXT) {
    why.say("the text is %s, not TEXT (CAST it AS TEXT to encrypt its text form)", type_name(type));
    return false;
  }
  size_t utf8_length = 0;
  const uint8_t* utf8 = utf8_of(text, form, "the text", utf8_length, why);
  if (utf8 == nullptr) return false;
  const TextConversion modified = modified_utf8_from_utf8(utf8, utf8_length);
  if (modified.status != TextConversion::Status::kOk) {
    Message problem;
    say_text_problem(modified, problem);
    if (problem.is_no_memory()) {
      why.no_memory();
    } else {
      why.say("the text: %s", problem.c_str());
    }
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
  if (aes_encrypt_cbc_256(key.block.data(), modified.text.data(), length, ciphertext.data()) !=
      size) {
    why.say("the cipher refused the text");
    return false;
  }
  if (!base64) {
    sqlite3_result_blob(context, ciphertext.data(), size, SQLITE_TRANSIENT);
    return true;
  }
  const HeapBytes encoded = encode_base64(ciphertext.data(), ciphertext.size(), columns);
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

// What a decryption gives back: nativeDecrypt's text, tavo_try_decrypt's text or NULL, the
// reason tavo_decrypt would fail, or the decrypted bytes.
enum class Decryption { kText, kTextOrNull, kReason, kBytes };

// What nativeDecrypt gives, as standard UTF-8 (or what the decryption asks for instead). The
// library gives null for the empty text as for a failure; here the padding alone is the empty
// text, as tavo-crypt reads it.
bool decrypt(sqlite3_context* context, sqlite3_value** arguments, TextForm form, Decryption wanted,
             Message& why) {
  Key key;
  if (!statement_key(context, arguments[0], form, key, why)) return false;
  sqlite3_value* const data = arguments[1];
  if (sqlite3_value_type(data) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return true;
  }
  // From here on a failure is the data's, which tavo_try_decrypt gives as NULL and
  // tavo_decrypt_error as its reason.
  const auto data_failed = [&] {
    if (why.is_no_memory()) return false;
    if (wanted == Decryption::kTextOrNull) {
      sqlite3_result_null(context);
      return true;
    }
    if (wanted == Decryption::kReason) {
      sqlite3_result_text(context, why.c_str(), -1, SQLITE_TRANSIENT);
      return true;
    }
    return false;
  };
  const char* const line_break_hint =
      key.text_ends_in_line_break
          ? "; the TEXT key ends in a line break, which is part of it: a key file's contents "
            "given as a BLOB (readfile('key.txt'), or bytes) drop it"
          : "";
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
  const int32_t text_length = aes_decrypt_cbc_256(key.block.data(), ciphertext.bytes,
                                                  static_cast<int32_t>(length), decrypted.data());
  if (text_length < 0) {
    why.say("wrong key or damaged data%s", line_break_hint);
    return data_failed();
  }
  if (wanted == Decryption::kBytes) {
    sqlite3_result_blob64(context, decrypted.data(), static_cast<sqlite3_uint64>(text_length),
                          SQLITE_TRANSIENT);
    return true;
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
          "offset %zu)%s",
          text.value, text.offset, line_break_hint);
      return data_failed();
    case TextConversion::Status::kUnpairedSurrogate:
      say_text_problem(text, why);
      return data_failed();
    default:
      why.no_memory();
      return false;
  }
  if (wanted == Decryption::kReason) {
    sqlite3_result_null(context);
    return true;
  }
  return result_text(context, form, text.text, text.length(), why);
}

// What tavo-crypt --version shows, for this extension: builds whose fingerprints differ cannot
// read each other's ciphertext.
void version(sqlite3_context* context) {
  char fingerprint[kIvFingerprintDigits + 1] = "unknown";
  iv_fingerprint(kFixedIv, fingerprint);
  char text[80];
  snprintf(text, sizeof text, "tavo_sqlite %s (Mbed TLS %s, IV fingerprint %s)",
           TAVO_PROJECT_VERSION, MBEDTLS_VERSION_STRING, fingerprint);
  sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

// The SQL functions, told apart by their user data. Each takes exactly its number of arguments:
// SQLite refuses a call with any other number before it runs.
struct Function {
  enum class Kind {
    kEncrypt,
    kEncryptBase64,
    kDecrypt,
    kTryDecrypt,
    kDecryptError,
    kDecryptBytes,
    kRawKey,
    kVersion
  };
  const char* name;
  int arguments;
  Kind kind;
};
constexpr Function kFunctions[] = {
    {"tavo_encrypt", 2, Function::Kind::kEncrypt},
    {"tavo_encrypt_base64", 2, Function::Kind::kEncryptBase64},
    {"tavo_encrypt_base64", 3, Function::Kind::kEncryptBase64},
    {"tavo_decrypt", 2, Function::Kind::kDecrypt},
    {"tavo_try_decrypt", 2, Function::Kind::kTryDecrypt},
    {"tavo_decrypt_error", 2, Function::Kind::kDecryptError},
    {"tavo_decrypt_bytes", 2, Function::Kind::kDecryptBytes},
    {"tavo_raw_key", 1, Function::Kind::kRawKey},
    {"tavo_version", 0, Function::Kind::kVersion},
};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

// Each function once for UTF-8 and once for UTF-16 databases: SQLite calls the one registered
// for the database's encoding.
struct Registration {
  const Function* function;
  TextForm form;
  int encoding;
};
struct Registrations {
  Registration each[2 * kFunctionCount] = {};
  constexpr Registrations() {
    for (size_t i = 0; i < kFunctionCount; ++i) {
      each[2 * i] = {&kFunctions[i], TextForm::kUtf8, SQLITE_UTF8};
      each[2 * i + 1] = {&kFunctions[i], TextForm::kUtf16, SQLITE_UTF16};
    }
  }
};
constexpr Registrations kRegistrations;

void call(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* registration = static_cast<const Registration*>(sqlite3_user_data(context));
  const TextForm form = registration->form;
  Message why;
  bool done = true;
  switch (registration->function->kind) {
    case Function::Kind::kEncrypt:
      done = encrypt(context, argc, argv, form, false, why);
      break;
    case Function::Kind::kEncryptBase64:
      done = encrypt(context, argc, argv, form, true, why);
      break;
    case Function::Kind::kDecrypt:
      done = decrypt(context, argv, form, Decryption::kText, why);
      break;
    case Function::Kind::kTryDecrypt:
      done = decrypt(context, argv, form, Decryption::kTextOrNull, why);
      break;
    case Function::Kind::kDecryptError:
      done = decrypt(context, argv, form, Decryption::kReason, why);
      break;
    case Function::Kind::kDecryptBytes:
      done = decrypt(context, argv, form, Decryption::kBytes, why);
      break;
    case Function::Kind::kRawKey:
      done = raw_key(context, argv[0], why);
      break;
    case Function::Kind::kVersion:
      version(context);
      break;
  }
  if (!done) fail(context, registration->function->name, why);
}

}  // namespace
}  // namespace tavo

// The entry point that `.load tavo_sqlite` finds by the file's name. The functions depend on
// their arguments alone and change nothing, so SQLite may use them in indexes, generated
// columns, views and triggers (docs/sqlite.md says what that stores in the file).
extern "C" __attribute__((visibility("default"))) int sqlite3_tavosqlite_init(
    sqlite3* db, char** /*error*/, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  int flags = SQLITE_DETERMINISTIC;
#ifdef SQLITE_INNOCUOUS
  flags |= SQLITE_INNOCUOUS;
#endif
  for (const tavo::Registration& registration : tavo::kRegistrations.each) {
    // The user data is only read.
    void* const user_data = const_cast<tavo::Registration*>(&registration);
    const int rc = sqlite3_create_function_v2(
        db, registration.function->name, registration.function->arguments,
        registration.encoding | flags, user_data, tavo::call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}
