// The SQL functions that read and write the app's ciphertext where it is stored, one row each in
// kFunctions below (docs/sqlite.md describes them). Texts are standard UTF-8 (or, in a UTF-16
// database, UTF-16) on the SQL side and modified UTF-8, as the JVM hands them to the library, on
// the cipher's side; a text that the app would not see whole is an error, never a shorter or
// repaired text.
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <new>

#include <mbedtls/build_info.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "heap_bytes.h"
#include "java_utf8.h"
#include "key_text.h"
#include "message.h"
#include "record_cipher.h"
#include "utf16_text.h"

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

// The UTF-8 of a TEXT value, or no text and why (what names the value in the message). A
// function reads TEXT as UTF-8, or, registered for a UTF-16 database (form kUtf16), checks the
// UTF-16 stored there first, and words the faults it finds in TEXT in the database's terms:
// SQLite's own conversion of UTF-16 to UTF-8 joins a lone surrogate with the unit after it or
// replaces it, so that another text would reach the cipher without an error.
const uint8_t* utf8_of(sqlite3_value* value, TextEncoding form, const char* what, size_t& length,
                       Message& why) {
  if (form == TextEncoding::kUtf16) {
    const auto* units = static_cast<const uint16_t*>(sqlite3_value_text16(value));
    if (units == nullptr) {
      why.no_memory();
      return nullptr;
    }
    const size_t count = static_cast<size_t>(sqlite3_value_bytes16(value)) / 2;
    const size_t unpaired = first_unpaired_surrogate(units, count);
    if (unpaired != count) {
      why.say("%s: not UTF-16: an unpaired surrogate U+%04X at index %zu", what, units[unpaired],
              unpaired);
      return nullptr;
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
// SQLite takes a leading byte-order mark of any UTF-16 result away and reads the rest in the
// mark's order, whatever order the call names, so a text's own first character U+FEFF would go
// and U+FFFE would turn the rest around: such a text comes after a mark of its own order.
bool result_text(sqlite3_context* context, TextEncoding form, const HeapBytes& utf8, size_t length,
                 Message& why) {
  if (form == TextEncoding::kUtf8) {
    sqlite3_result_text64(context, utf8.c_str(), length, SQLITE_TRANSIENT, SQLITE_UTF8);
    return true;
  }
  const HeapBytes utf16 = utf16_read_whole(utf8.data(), length);
  if (!utf16) {
    why.no_memory();
    return false;
  }
  constexpr unsigned char kNativeUtf16 =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? SQLITE_UTF16LE : SQLITE_UTF16BE;
  sqlite3_result_text64(context, utf16.c_str(), utf16.size(), SQLITE_TRANSIENT, kNativeUtf16);
  return true;
}

// The key block, and whether a TEXT key ends in a line break, which a wrong-key message points
// out: a key read from a file as text (Python's read(), say) keeps it.
struct Key {
  KeyBlock block;
  bool text_ends_in_line_break = false;
};

// Why a key is NULL, as far as SQLite tells. It marks the value of a parameter. A key block that
// tavo_raw_key() gave and SQLite dropped (it keeps a pointer value only from one call straight
// into another, not through a FROM-subquery, a CTE, a window or DISTINCT) is a plain NULL, as is
// readfile() of a file it cannot read or a NULL column: these three are told apart by nothing.
void say_null_key(sqlite3_value* value, Message& why) {
  if (sqlite3_value_frombind(value)) {
    why.say(
        "the key is NULL, not TEXT or a BLOB: a parameter that is unset or NULL (a parameter "
        "cannot hold tavo_raw_key()'s key block: give tavo_raw_key() in the call itself)");
    return;
  }
  why.say(
      "the key is NULL, not TEXT or a BLOB: a NULL value, such as readfile() of a file that "
      "it cannot read, or tavo_raw_key()'s key block, which SQLite drops on its way through a "
      "FROM-subquery, a CTE, a window or DISTINCT (give tavo_raw_key() in the call itself)");
}

// The key block of a key given as TEXT (the key string; '' the empty key), as a BLOB read as a
// key file (readfile('key.txt')) exactly as tavo-crypt --key-file reads one, or as a key block
// from tavo_raw_key(). (The pointer first, then the length: SQLite gives the length of the form
// last asked for.)
bool make_key(sqlite3_value* value, TextEncoding form, Key& key, Message& why) {
  if (const void* raw = sqlite3_value_pointer(value, kRawKeyType)) {
    memcpy(key.block.data(), raw, kKeyBlockSize);
    return true;
  }
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) {
    say_null_key(value, why);
    return false;
  }
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    why.say("the key is %s, not TEXT or a BLOB", type_name(type));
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
bool statement_key(sqlite3_context* context, sqlite3_value* value, TextEncoding form, Key& key,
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

bool encrypt(sqlite3_context* context, int count, sqlite3_value** arguments, TextEncoding form,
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
  RecordCipher cipher(key.block, form);
  Message problem;
  const HeapBytes* encrypted = cipher.encrypt(
      utf8, utf8_length, base64 ? RecordForm::kBase64 : RecordForm::kBytes, columns, problem);
  if (encrypted == nullptr) {
    if (problem.is_no_memory()) {
      why.no_memory();
    } else {
      why.say("the text: %s", problem.c_str());
    }
    return false;
  }
  if (base64) {
    sqlite3_result_text64(context, encrypted->c_str(), encrypted->size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
  } else {
    sqlite3_result_blob64(context, encrypted->data(), encrypted->size(), SQLITE_TRANSIENT);
  }
  return true;
}

// What a decryption gives back: nativeDecrypt's text, tavo_try_decrypt's text or NULL, the
// reason tavo_decrypt would fail, or the decrypted bytes.
enum class Decryption { kText, kTextOrNull, kReason, kBytes };

// What nativeDecrypt gives, as standard UTF-8 (or what the decryption asks for instead), from a
// BLOB or from TEXT holding Base64. The library gives null for the empty text as for a failure;
// here the padding alone is the empty text, as tavo-crypt reads it.
bool decrypt(sqlite3_context* context, sqlite3_value** arguments, TextEncoding form, Decryption wanted,
             Message& why) {
  Key key;
  if (!statement_key(context, arguments[0], form, key, why)) return false;
  sqlite3_value* const data = arguments[1];
  const int type = sqlite3_value_type(data);
  if (type == SQLITE_NULL) {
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
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
    why.say("the data is %s, not a BLOB or TEXT holding Base64", type_name(type));
    return data_failed();
  }
  size_t size = 0;
  const uint8_t* bytes = nullptr;
  if (type == SQLITE_TEXT) {
    bytes = utf8_of(data, form, "the data", size, why);
    if (bytes == nullptr) return data_failed();
  } else {
    // (The pointer first, then the length: SQLite gives the length of the form last asked for.)
    bytes = static_cast<const uint8_t*>(sqlite3_value_blob(data));
    size = static_cast<size_t>(sqlite3_value_bytes(data));
    if (size == 0) {
      why.say("the data is an empty BLOB, no ciphertext");
      return data_failed();
    }
    if (bytes == nullptr) {
      why.no_memory();
      return false;
    }
  }
  RecordCipher cipher(key.block, form);
  const RecordForm record = type == SQLITE_BLOB ? RecordForm::kBytes : RecordForm::kBase64;
  const HeapBytes* decrypted = wanted == Decryption::kBytes
                                   ? cipher.decrypt_bytes(bytes, size, record, why)
                                   : cipher.decrypt(bytes, size, record, why);
  if (decrypted == nullptr) {
    const RecordFailure failure = cipher.failure();
    if (key.text_ends_in_line_break &&
        (failure == RecordFailure::kPadding || failure == RecordFailure::kNotUtf8)) {
      why.append(
          "; the TEXT key ends in a line break, which is part of it: a key file's contents given "
          "as a BLOB (readfile('key.txt'), or bytes) drop it");
    }
    return data_failed();
  }
  if (wanted == Decryption::kBytes) {
    sqlite3_result_blob64(context, decrypted->data(), decrypted->size(), SQLITE_TRANSIENT);
    return true;
  }
  if (wanted == Decryption::kReason) {
    sqlite3_result_null(context);
    return true;
  }
  // The text is followed by its zero byte, no part of it.
  return result_text(context, form, *decrypted, decrypted->size() - 1, why);
}

// What tavo-crypt --version shows, for this extension: builds whose fingerprints differ cannot
// read each other's ciphertext.
void version(sqlite3_context* context) {
  char text[80];
  snprintf(text, sizeof text, "tavo_sqlite %s (Mbed TLS %s, IV fingerprint %s)",
           TAVO_PROJECT_VERSION, MBEDTLS_VERSION_STRING, kFixedIvFingerprint);
  sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

// One call of a function: SQLite's context and arguments, and how the database holds TEXT.
struct Call {
  sqlite3_context* context;
  int count;
  sqlite3_value** arguments;
  TextEncoding form;
};

// The handlers of the functions that encrypt (a BLOB, or Base64) and decrypt.
template <bool base64>
bool encrypt_to(const Call& call, Message& why) {
  return encrypt(call.context, call.count, call.arguments, call.form, base64, why);
}
template <Decryption wanted>
bool decrypt_to(const Call& call, Message& why) {
  return decrypt(call.context, call.arguments, call.form, wanted, why);
}

// The SQL functions, each with its handler, which gives the result or says why it fails. Each
// takes exactly its number of arguments: SQLite refuses a call with any other number before it
// runs.
struct Function {
  const char* name;
  int arguments;
  bool (*handler)(const Call& call, Message& why);
};
constexpr Function kFunctions[] = {
    // The BLOB that nativeEncrypt gives for the text.
    {"tavo_encrypt", 2, encrypt_to<false>},
    // Its Base64 for columns of Base64 TEXT: on one line, or in lines of width characters each
    // ending in LF.
    {"tavo_encrypt_base64", 2, encrypt_to<true>},
    {"tavo_encrypt_base64", 3, encrypt_to<true>},
    // The text that nativeDecrypt gives, or an SQL error saying why.
    {"tavo_decrypt", 2, decrypt_to<Decryption::kText>},
    // The same, with NULL where tavo_decrypt fails on the data.
    {"tavo_try_decrypt", 2, decrypt_to<Decryption::kTextOrNull>},
    // Why tavo_decrypt fails on the data, NULL where it does not.
    {"tavo_decrypt_error", 2, decrypt_to<Decryption::kReason>},
    // The decrypted bytes as a BLOB, whatever text they hold.
    {"tavo_decrypt_bytes", 2, decrypt_to<Decryption::kBytes>},
    // A key block given as it is, for the key argument of the others.
    {"tavo_raw_key", 1,
     [](const Call& call, Message& why) { return raw_key(call.context, call.arguments[0], why); }},
    // The extension's version, its Mbed TLS release and its IV's fingerprint.
    {"tavo_version", 0,
     [](const Call& call, Message&) {
       version(call.context);
       return true;
     }},
};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

// Each function once for UTF-8 and once for UTF-16 databases: SQLite calls the one registered
// for the database's encoding.
struct Registration {
  const Function* function;
  TextEncoding form;
  int encoding;
};
struct Registrations {
  Registration each[2 * kFunctionCount] = {};
  constexpr Registrations() {
    for (size_t i = 0; i < kFunctionCount; ++i) {
      each[2 * i] = {&kFunctions[i], TextEncoding::kUtf8, SQLITE_UTF8};
      each[2 * i + 1] = {&kFunctions[i], TextEncoding::kUtf16, SQLITE_UTF16};
    }
  }
};
constexpr Registrations kRegistrations;

void call(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto* registration = static_cast<const Registration*>(sqlite3_user_data(context));
  Message why;
  if (!registration->function->handler({context, count, arguments, registration->form}, why)) {
    fail(context, registration->function->name, why);
  }
}

}  // namespace
}  // namespace tavo

// The entry point that `.load tavo_sqlite` finds by the file's name. The functions depend on
// their arguments alone and change nothing, so SQLite may use them in indexes, generated
// columns, views and triggers (docs/sqlite.md says what that stores in the file).
extern "C" __attribute__((visibility("default"))) int sqlite3_tavosqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  // The key's messages ask sqlite3_value_frombind(), which came with SQLite 3.28: an older one
  // hands the extension a shorter table of its functions.
  constexpr int kOldestSqlite = 3028000;
  if (sqlite3_libversion_number() < kOldestSqlite) {
    if (error != nullptr) {
      *error = sqlite3_mprintf("tavo_sqlite needs SQLite 3.28 or later, not %s",
                               sqlite3_libversion());
    }
    return SQLITE_ERROR;
  }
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
