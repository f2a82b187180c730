// tavo-crypt's parts on tables of cases, with OpenSSL as the reference: records as the app
// stores them, other programs' data, the line reader at the buffer's edges and the command line.
// tool_check.sh judges the program as a whole.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/test_bytes.h"
#include "../support/wipe_checks.h"
#include "fixed_iv.h"
#include "key_block.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "text_cipher.h"

namespace tavo {
namespace {

using test::Bytes;
using test::bytes_of;
using test::from_hex;

const Bytes kKey = test::key_block("a key");

const KeyBlock& key_block() {
  static KeyBlock block;
  memcpy(block.data(), kKey.data(), kKey.size());
  return block;
}

std::string base64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<uint8_t*>(&text[0]), bytes.data(),
                                                  static_cast<int>(bytes.size()))));
  return text;
}

Bytes unbase64(const std::string& text) {
  Bytes bytes(text.size());
  int size = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  size -= static_cast<int>(std::count(text.end() - 2, text.end(), '='));
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

// Ciphertext whose blocks decrypt to data followed by padding bytes of value padding.
std::string other_programs(const Bytes& data, size_t padding) {
  Bytes plaintext = data;
  plaintext.insert(plaintext.end(), padding, static_cast<uint8_t>(padding));
  return base64(test::openssl_cbc_encrypt(kKey, kFixedIv, plaintext, /*padded=*/false));
}

// OpenSSL's ciphertext of data, PKCS#7-padded, under iv.
std::string openssl_made(const Bytes& data, const uint8_t* iv = kFixedIv) {
  return base64(test::openssl_cbc_encrypt(kKey, iv, data));
}

struct EncryptCase {
  const char* name;
  std::string text;
  Bytes plaintext;  // what the app encrypts: the text's modified UTF-8
};

TEST(Records, EncryptAsTheAppStoresTheText) {
  const EncryptCase cases[] = {
      {"ASCII", "text", bytes_of("text")},
      {"a final line break", "echo's newline\n", bytes_of("echo's newline\n")},
      {"CRLF", "CRLF stays\r\n", bytes_of("CRLF stays\r\n")},
      {"two- and three-byte", "Grüße, 日本語", bytes_of("Grüße, 日本語")},
      {"beyond U+FFFF", "😀", from_hex("eda0bdedb880")},
      {"U+0000", std::string("nul\0in", 6), from_hex("6e756cc080696e")},
      {"empty", "", {}},
      {"16 bytes", "sixteen bytes!!!", bytes_of("sixteen bytes!!!")},
  };
  TextCipher cipher(key_block());
  for (const auto& c : cases) {
    std::string why;
    const HeapBytes* result = cipher.encrypt(reinterpret_cast<const uint8_t*>(c.text.c_str()), c.text.size(), why);
    ASSERT_NE(result, nullptr) << c.name << ": " << why;
    const std::string written(result->c_str(), result->size());
    EXPECT_EQ(test::openssl_cbc_decrypt_unpadded(kKey, kFixedIv, unbase64(written)),
              [&] {
                Bytes padded = c.plaintext;
                padded.insert(padded.end(), 16 - padded.size() % 16, static_cast<uint8_t>(16 - padded.size() % 16));
                return padded;
              }())
        << c.name;
    const HeapBytes* back = cipher.decrypt(reinterpret_cast<const uint8_t*>(written.data()), written.size(), why);
    ASSERT_NE(back, nullptr) << c.name << ": " << why;
    EXPECT_EQ(std::string(back->c_str(), back->size() - 1), c.text) << c.name;
  }
}

struct DecryptCase {
  const char* name;
  std::string ciphertext;
  bool decrypts;
  std::string expected;  // the text, or a part of the reason for the refusal
};

TEST(Records, OtherProgramsDataDecryptsWholeOrIsRefusedWithTheReason) {
  const Bytes forty_a(40, 'a');
  Bytes third_block = forty_a;
  third_block.push_back(0);
  third_block.push_back('x');
  uint8_t other_iv[16];
  for (size_t i = 0; i < 16; ++i) other_iv[i] = static_cast<uint8_t>(kFixedIv[i] ^ (0x80 | i));
  const std::string three_blocks = "A text of three blocks, made under another IV.";
  // Another IV under which the first block decrypts to a zero byte at offset 5, before any byte
  // that is not UTF-8.
  uint8_t zero_making_iv[16];
  for (size_t i = 0; i < 16; ++i) {
    zero_making_iv[i] = static_cast<uint8_t>(kFixedIv[i] ^ (i == 5 ? three_blocks[5] : (0x80 | i)));
  }
  const DecryptCase cases[] = {
      {"zero byte inside", other_programs(bytes_of(std::string("secret\0tail", 11)), 5), false,
       "zero byte at byte offset 6"},
      {"zero byte first", other_programs(from_hex("0061"), 14), false, "zero byte at byte offset 0"},
      {"zero byte in the third block", other_programs(third_block, 6), false, "zero byte at byte offset 40"},
      {"zero byte, padding longer than a block", other_programs(from_hex("616200"), 29), false,
       "zero byte at byte offset 2"},
      {"zero byte after 4-byte UTF-8", other_programs(from_hex("f09f98800078"), 10), false,
       "zero byte at byte offset 4"},
      {"4-byte UTF-8", openssl_made(bytes_of("emoji 😀 and 𝄞")), true, "emoji 😀 and 𝄞"},
      {"padding of 28 bytes", other_programs(bytes_of("text"), 28), true, "text"},
      {"padding of 207 bytes", other_programs(bytes_of("x"), 207), true, "x"},
      {"padding alone, 240 bytes", other_programs({}, 240), true, ""},
      {"U+0000 as the app stores it", openssl_made(from_hex("61c08062")), true, std::string("a\0b", 3)},
      {"Latin-1", openssl_made(from_hex("4772fcdf65")), false,
       "the padding is right, but the decrypted data is not UTF-8: byte 0xFC at byte offset 2"},
      {"unpaired surrogate", openssl_made(from_hex("6f6b20eda080")), false, "unpaired surrogate U+D800 at index 3"},
      {"a wrong key", base64(test::openssl_cbc_encrypt(test::key_block("another key"), kFixedIv, bytes_of("text"))),
       false, "wrong key or damaged data"},
      {"another IV", openssl_made(bytes_of(three_blocks), other_iv), false,
       "byte 0xC1 at byte offset 0 is not UTF-8: the data was likely made under another IV"},
      {"another IV, a zero byte in the first block", openssl_made(bytes_of(three_blocks), zero_making_iv), false,
       "a zero byte at byte offset 5 ends the text: the data was likely made under another IV"},
      // One block: the IV spoils the padding too, and nothing tells it from a wrong key.
      {"another IV, one block", openssl_made(bytes_of("short text"), other_iv), false, "wrong key or damaged data"},
      {"not whole blocks", "QUJD", false, "3 bytes, not a whole number of 16-byte blocks"},
      {"one byte", "QQ==", false, "1 byte, not a whole number of 16-byte blocks"},
      {"one character", "Q", false, "not Base64: 1 character, not a multiple of 4"},
      {"no ciphertext", "", false, "the input holds no ciphertext"},
  };
  TextCipher cipher(key_block());
  for (const auto& c : cases) {
    std::string why;
    const HeapBytes* result = cipher.decrypt(reinterpret_cast<const uint8_t*>(c.ciphertext.data()), c.ciphertext.size(), why);
    if (c.decrypts) {
      ASSERT_NE(result, nullptr) << c.name << ": " << why;
      EXPECT_EQ(std::string(result->c_str(), result->size() - 1), c.expected) << c.name;
    } else {
      EXPECT_EQ(result, nullptr) << c.name;
      EXPECT_NE(why.find(c.expected), std::string::npos) << c.name << ": " << why;
    }
  }
}

TEST(Records, TheLongestCiphertextIsTakenWrappedAsTheUsualToolsWrapIt) {
  const struct {
    size_t columns;
    const char* line_break;
  } wrappings[] = {{64, "\n"}, {64, "\r\n"}, {76, "\n"}, {76, "\r\n"}};
  for (const auto& w : wrappings) {
    // Every line ends in its break, the last too.
    const size_t lines = (kLargestBase64 + w.columns - 1) / w.columns;
    EXPECT_LE(kLargestBase64 + lines * strlen(w.line_break), kLargestWrappedBase64)
        << w.columns << " columns, " << strlen(w.line_break) << "-byte breaks";
  }
}

// What a LineReader gives for input, written into a pipe by another thread: its lines, and the
// status that ended them.
struct ReadLines {
  std::vector<std::string> lines;
  LineReader::Status end;
};

ReadLines lines_of(const std::string& input, size_t longest) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  std::thread writer([&] {
    // A reader that stops early closes its end: the write then fails, and never waits for it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (size_t written = 0; written < input.size();) {
      const ssize_t got = write(pipe_ends[1], input.data() + written, input.size() - written);
      if (got < 0) break;
      written += static_cast<size_t>(got);
    }
    close(pipe_ends[1]);
  });
  ReadLines read{{}, LineReader::Status::kLine};
  {
    const int sink = open("/dev/null", O_WRONLY);
    Output output(sink);
    LineReader reader(pipe_ends[0], output, longest);
    while ((read.end = reader.next()) == LineReader::Status::kLine) {
      EXPECT_EQ(reader.line()[reader.length()], 0);
      read.lines.emplace_back(reinterpret_cast<const char*>(reader.line()), reader.length());
    }
    close(sink);
  }
  close(pipe_ends[0]);
  writer.join();
  return read;
}

TEST(Records, EveryLineIsOneRecordWhereverTheBufferEnds) {
  using Lines = std::vector<std::string>;
  const std::string x65535(65535, 'x');
  const std::string x65536(65536, 'y');
  const std::string x200000(200000, 'z');
  const std::string ten = "0123456789";
  constexpr auto kEnd = LineReader::Status::kEnd;
  constexpr auto kTooLong = LineReader::Status::kTooLong;
  const struct {
    std::string input;
    Lines lines;
    size_t longest;
    LineReader::Status end;
  } cases[] = {
      {"first\nsecond\nthird\n", {"first", "second", "third"}, 1 << 20, kEnd},
      {"first\r\nsecond\r\nthird", {"first", "second", "third"}, 1 << 20, kEnd},
      {"first\n\nthird\n", {"first", "", "third"}, 1 << 20, kEnd},
      {"\n", {""}, 1 << 20, kEnd},
      {"", {}, 1 << 20, kEnd},
      {"lone\rCR\r", {"lone\rCR\r"}, 1 << 20, kEnd},
      {x65535 + "\n" + x65536 + "\r\n" + x200000, {x65535, x65536, x200000}, 1 << 20, kEnd},
      {"a\n" + x65535 + "\r\nb", {"a", x65535, "b"}, 1 << 20, kEnd},
      // The longest line, with either break or none; one byte more is too long, a lone CR too.
      {ten + "\n" + ten + "\r\n" + ten, {ten, ten, ten}, 10, kEnd},
      {ten + "\r\n" + ten + "x\n", {ten}, 10, kTooLong},
      {"ok\n" + ten + "x", {"ok"}, 10, kTooLong},
      {ten + "\r", {}, 10, kTooLong},
      // Refused when too long, not read to its end: the writer's data outlasts the pipe.
      {std::string(8 << 20, 'w') + "\n", {}, 100000, kTooLong},
  };
  for (const auto& c : cases) {
    const ReadLines read = lines_of(c.input, c.longest);
    EXPECT_EQ(read.lines, c.lines) << c.input.substr(0, 40);
    EXPECT_EQ(read.end, c.end) << c.input.substr(0, 40);
  }
}

TEST(Records, TheLineBufferHoldsTheLongestLineAtMostAndIsWipedBeforeItIsFreed) {
  // A long line makes the buffer grow, so that the first one, holding the text, is freed then.
  const std::string input = test::kAscii + "\n" + std::string(140000, 'x') + "\n" + test::kBeyondU_FFFFStandard;
  FILE* const file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fwrite(input.data(), 1, input.size(), file), input.size());
  ASSERT_EQ(fflush(file), 0);
  const int sink = open("/dev/null", O_WRONLY);
  constexpr size_t kLongest = 150000;
  size_t lines = 0;
  bool first_right = false;
  const auto read_all = [&] {
    lines = 0;
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    Output output(sink);
    LineReader reader(fileno(file), output, kLongest);
    while (reader.next() == LineReader::Status::kLine) {
      if (lines++ == 0) first_right = test::kAscii == reinterpret_cast<const char*>(reader.line());
    }
  };
  const auto read_right = [&] { return lines == 3 && first_right; };
  test::expect_no_freed_block_holds_a_secret(
      read_all, read_right,
      {{"the first line", bytes_of(test::kAscii)}, {"the last line", bytes_of(test::kBeyondU_FFFFStandard)}});
  {
    test::AllocationWatch sizes;
    read_all();
    ASSERT_TRUE(read_right());
    // The longest line, its CR and LF and one byte, not the next power of two.
    EXPECT_LE(sizes.largest(), kLongest + 3);
  }
  close(sink);
  fclose(file);
}

TEST(CommandLine, UsageProblemsAreNamedWhateverElseIsAsked) {
  const struct {
    std::vector<std::string> args;
    const char* problem;  // null: accepted
  } cases[] = {
      {{"encrypt", "--key-file", "k"}, nullptr},
      {{"--key-file=k", "--", "decrypt"}, nullptr},
      {{"--help"}, nullptr},
      {{"--version", "-h"}, nullptr},
      {{"--empty-key", "encrypt"}, nullptr},
      {{"recover-iv", "--text-file", "t"}, nullptr},
      {{}, "no command"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--version", "encrypt", "extra"}, "extra operand 'extra'"},
      {{"encrypt", "decrypt"}, "give one command"},
      {{"sign"}, "unknown command 'sign'"},
      {{"-"}, "unknown option '-'"},
      {{"encrypt", "--lines=yes"}, "option '--lines' takes no value"},
      {{"encrypt", "--key-file"}, "--key-file needs a file name"},
      {{"encrypt", "--key-file="}, "--key-file needs a file name"},
      {{"encrypt", "--key-file", "a", "--key-file-raw", "b"}, "give one key file"},
      {{"encrypt", "--key-file-raw", "k", "--modified-utf8"}, "--modified-utf8 is for a key given as text"},
      {{"recover-iv"}, "recover-iv needs --text-file FILE"},
      {{"recover-iv", "--text-file", "t", "--lines"}, "--lines is for encrypt and decrypt"},
      {{"decrypt", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"recover-iv", "--text-file", "a", "--text-file", "b"}, "give one text file"},
      {{"encrypt", "--lines", "--lines"}, nullptr},
      // Beside --help or --version the commands' needs are none, but every misuse is still one.
      {{"recover-iv", "--help"}, nullptr},
      {{"--version", "--key-file", "k"}, nullptr},
      {{"--version", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"decrypt", "--help", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"--help", "--lines"}, "--lines is for encrypt and decrypt"},
      {{"--version", "--modified-utf8", "--key-file-raw", "k"}, "--modified-utf8 is for a key given as text"},
      {{"--version", "--key-file", "a", "--key-file", "b"}, "give one key file"},
      // After --, every word is an operand.
      {{"encrypt", "--", "--lines"}, "extra operand '--lines'"},
      {{"--", "--help"}, "unknown command '--help'"},
      {{"--=x", "encrypt"}, "option '--' takes no value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.args;
    words.insert(words.begin(), "tavo-crypt");
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(&word[0]);
    Options options;
    std::string why;
    const bool accepted = parse_options(static_cast<int>(argv.size()), argv.data(), options, why);
    if (c.problem == nullptr) {
      EXPECT_TRUE(accepted) << words.size() << " words: " << why;
    } else {
      EXPECT_FALSE(accepted) << c.problem;
      EXPECT_NE(why.find(c.problem), std::string::npos) << why;
    }
  }
}

// A row of the table says that a command takes an option, or takes it twice: the parser, its
// checks and the usage line follow it.
TEST(CommandLine, ACommandThatTakesAnOptionOrTakesItTwiceIsARowOfTheTable) {
  OptionTable table;
  std::copy(std::begin(kOptions), std::end(kOptions), std::begin(table));
  OptionRow& lines = table[static_cast<size_t>(Option::kLines)];
  OptionRow& text_file = table[static_cast<size_t>(Option::kTextFile)];
  lines.commands |= bit(Command::kRecoverIv);
  text_file.twice = bit(Command::kRecoverIv);
  // The options point into the words: they are kept to the end.
  std::list<std::vector<std::string>> command_lines;
  const auto parsed = [&](std::vector<std::string> words, Options& options, std::string& why) {
    words.insert(words.begin(), "tavo-crypt");
    std::vector<char*> argv;
    for (auto& word : command_lines.emplace_back(std::move(words))) argv.push_back(&word[0]);
    return parse_options(static_cast<int>(argv.size()), argv.data(), options, why, table);
  };
  Options options;
  std::string why;
  ASSERT_TRUE(parsed({"recover-iv", "--lines", "--text-file", "a", "--text-file=b"}, options, why)) << why;
  EXPECT_TRUE(options.given(Option::kLines));
  EXPECT_STREQ(options.value(Option::kTextFile, 0), "a");
  EXPECT_STREQ(options.value(Option::kTextFile, 1), "b");
  Options three;
  EXPECT_FALSE(parsed({"recover-iv", "--text-file", "a", "--text-file", "b", "--text-file", "c"}, three, why));
  EXPECT_EQ(why, "give one text file");
  Options decrypt;
  EXPECT_TRUE(parsed({"decrypt", "--lines"}, decrypt, why)) << why;
  // recover-iv's usage line is its own now, and says both.
  const std::string usage = usage_text(table);
  EXPECT_NE(usage.find("usage: tavo-crypt encrypt|decrypt [--lines]"), std::string::npos) << usage;
  EXPECT_NE(usage.find("or: tavo-crypt recover-iv --text-file FILE [--text-file FILE] [--lines]"), std::string::npos)
      << usage;
  // This build's table, left as it was.
  EXPECT_EQ(usage_text().find("[--text-file FILE]"), std::string::npos) << usage_text();
}

TEST(CommandLine, NamesInMessagesAreQuotedSoThatNoneEndsTheLine) {
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"plain name", "'plain name'"},
      {"two\nlines", "'two\\nlines'"},
      {"cr\rtab\tend", "'cr\\rtab\\tend'"},
      {"it's", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\x1b[2J\xc2\x85\xe2\x80\xa8", "'\\u001B[2J\\u0085\\u2028'"},
      {"not UTF-8 \xff\xc3", "'not UTF-8 \\xFF\\xC3'"},
      {"ключ 日本 😀", "'ключ 日本 😀'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.name), c.quoted);
}

}  // namespace
}  // namespace tavo
