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

#include "../support/bad_records.h"
#include "../support/test_bytes.h"
#include "../support/wipe_checks.h"
#include "fixed_iv.h"
#include "key_block.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "recover_iv.h"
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

// OpenSSL's ciphertext of data, PKCS#7-padded.
std::string openssl_made(const Bytes& data) {
  return base64(test::openssl_cbc_encrypt(kKey, kFixedIv, data));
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

// (Records refused for their text, another IV among them, are the extension's too: below.)
TEST(Records, OtherProgramsDataDecryptsWholeOrIsRefusedWithTheReason) {
  const Bytes forty_a(40, 'a');
  Bytes third_block = forty_a;
  third_block.push_back(0);
  third_block.push_back('x');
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
      {"not whole blocks", "QUJD", false, "3 bytes, not a whole number of 16-byte blocks"},
      {"one byte", "QQ==", false, "1 byte, not a whole number of 16-byte blocks"},
      {"one character", "Q", false, "not Base64: 1 character, not a multiple of 4"},
      {"no ciphertext", "", false, "the data holds no ciphertext"},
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

// The words of the record pipeline, the SQLite extension's too (its test reads the same
// table), and the tool's own pointer where only the first block is in doubt.
TEST(Records, ABadRecordGetsTheWordsTheExtensionGivesAndTheToolsHint) {
  TextCipher cipher(key_block());
  for (const auto& record : test::bad_records(kKey)) {
    const std::string data = base64(record.ciphertext);
    std::string why;
    EXPECT_EQ(cipher.decrypt(reinterpret_cast<const uint8_t*>(data.data()), data.size(), why), nullptr) << record.name;
    EXPECT_EQ(why, record.words + (record.first_block ? " (for another IV: recover-iv finds it from a known text)" : ""))
        << record.name;
  }
}

// recover-iv on known texts and further records, their ciphertexts made by OpenSSL: the IV found
// or the refusal, and what the note beside the IV says vouches for it.
TEST(RecoverIv, TheIvComesFromTheKnownTextAndIsRefusedWhereAFurtherTextRefutesIt) {
  const std::string three_blocks = "A text of three blocks, made under another IV.";
  const std::string typo = "A text of thRee blocks, made under another IV.";  // wrong at byte 12
  const Bytes first_block = bytes_of(three_blocks.substr(0, 16));
  Bytes other_iv(16);
  for (size_t i = 0; i < 16; ++i) other_iv[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
  // An IV under which the first block, decrypted under the build's IV, ends in 01 and so passes
  // the codec's padding check, which then writes its zero byte over that 01.
  Bytes padded_looking_iv(16);
  for (size_t i = 0; i < 16; ++i) {
    padded_looking_iv[i] = static_cast<uint8_t>(kFixedIv[i] ^ first_block[i] ^ (i == 15 ? 0x01 : 0x41));
  }
  const Bytes build_iv(kFixedIv, kFixedIv + 16);
  // The note where some of the IV's first bytes rest on the known text alone, after what it names.
  const std::string unrefuted =
      ": a wrong byte there gives another IV that nothing here refutes; check it with a second --text-file, or with "
      "further records after --lines, one of them shorter than ";
  const std::string first_16_alone = "the IV rests on the known text's first 16 bytes alone" + unrefuted + "16 bytes";
  struct Known {
    std::string text;  // the text file's bytes
    std::string made;  // the text that was encrypted
  };
  const struct {
    const char* name;
    Bytes iv;
    std::vector<Known> known;
    std::vector<std::string> further;  // further records' texts, encrypted under iv
    bool found;
    std::string words;  // the whole note beside the IV, or a part of the refusal
  } cases[] = {
      {"another IV", other_iv, {{three_blocks, three_blocks}}, {}, true, first_16_alone},
      {"the first block looks padded", padded_looking_iv, {{three_blocks, three_blocks}}, {}, true, first_16_alone},
      {"the build's IV", build_iv, {{three_blocks, three_blocks}}, {}, true, first_16_alone},
      {"one block", other_iv, {{"short", "short"}}, {}, true,
       "the IV's first 5 bytes rest on the known text's first 5 alone, and with a one-block ciphertext any text of "
       "its length, or any key, gives an IV" + unrefuted + "5 bytes"},
      {"a second known text", other_iv, {{three_blocks, three_blocks}, {"short", "short"}}, {}, true,
       "a second known text gives the same IV"},
      {"the same known text again", other_iv, {{three_blocks, three_blocks}, {three_blocks, three_blocks}}, {}, true,
       first_16_alone},
      {"further records, the empty text among them", other_iv, {{three_blocks, three_blocks}},
       {"short", "", "Grüße, a text that is long"}, true,
       "3 further records decrypt under it, the padding of the shortest (the empty text) checking every byte of the IV"},
      {"a further record shorter than 16 bytes", other_iv, {{three_blocks, three_blocks}}, {"short", "a longer text, two blocks"},
       true,
       "2 further records decrypt under it, the padding of the shortest (5 bytes) checking the IV's bytes from 5 on; but "
       "the IV's first 5 bytes rest on the known text's first 5 alone" + unrefuted + "5 bytes"},
      {"a typo in the first 16 bytes, unchecked", other_iv, {{typo, three_blocks}}, {}, false, first_16_alone},
      // The typo turns a letter into a letter: a record that is text there cannot tell, and the
      // note says that the IV still rests on the known text.
      {"a typo that a long record cannot refute", other_iv, {{typo, three_blocks}}, {"a text that is long enough"},
       false, "1 further record decrypts under it; but " + first_16_alone},
      // The same record twice gives the same IV, wrong or right: it checks nothing.
      {"a typo in the same known text twice", other_iv, {{typo, three_blocks}, {typo, three_blocks}}, {}, false,
       first_16_alone},
      {"a typo that a shorter record refutes", other_iv, {{typo, three_blocks}}, {"a text that is long enough", "short"},
       false, "it does not decrypt under the IV of the known text (wrong key or damaged data)"},
      {"a typo in the second known text", other_iv, {{three_blocks, three_blocks}, {"shoRt", "short"}}, {}, false,
       "gives another IV than the first known text"},
      {"a typo in the first known text", other_iv, {{typo, three_blocks}, {"short", "short"}}, {}, false,
       "gives another IV than the first known text"},
      {"a typo after the first 16 bytes", other_iv, {{three_blocks.substr(0, 40) + "other.", three_blocks}}, {}, false,
       "encrypts to another ciphertext: the text is not this ciphertext's, or the key is another"},
      {"a text of another length", other_iv, {{three_blocks + "!!", three_blocks}}, {}, false,
       "the ciphertext is 48 bytes, and the text of known gives 64: it is not this ciphertext's text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IvRecovery recovery(key_block());
    std::string why;
    bool accepted = true;
    for (const auto& known : c.known) {
      const std::string ciphertext = base64(test::openssl_cbc_encrypt(kKey, c.iv.data(), bytes_of(known.made)));
      accepted = accepted && recovery.add_known_text(reinterpret_cast<const uint8_t*>(known.text.data()),
                                                     known.text.size(), "known",
                                                     reinterpret_cast<const uint8_t*>(ciphertext.data()),
                                                     ciphertext.size(), why);
    }
    for (const auto& text : c.further) {
      const std::string record = base64(test::openssl_cbc_encrypt(kKey, c.iv.data(), bytes_of(text)));
      accepted = accepted && recovery.check_record(reinterpret_cast<const uint8_t*>(record.data()), record.size(), why);
    }
    if (!accepted) {
      EXPECT_FALSE(c.found);
      EXPECT_NE(why.find(c.words), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(Bytes(recovery.iv(), recovery.iv() + 16) == c.iv, c.found);
    EXPECT_EQ(recovery.checked(), c.words);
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
      {{"recover-iv", "--text-file", "t", "--lines"}, nullptr},
      {{"recover-iv", "--text-file", "a", "--text-file=b", "--lines"}, nullptr},
      {{"decrypt", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"recover-iv", "--text-file", "a", "--text-file", "b", "--text-file", "c"}, "give at most two text files"},
      {{"encrypt", "--lines", "--lines"}, nullptr},
      // Beside --help or --version the commands' needs are none, but every misuse is still one.
      {{"recover-iv", "--help"}, nullptr},
      {{"--version", "--key-file", "k"}, nullptr},
      {{"--version", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"decrypt", "--help", "--text-file", "t"}, "--text-file is for recover-iv"},
      {{"--help", "--lines"}, nullptr},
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
  EXPECT_EQ(why, "give at most two text files");
  Options decrypt;
  EXPECT_TRUE(parsed({"decrypt", "--lines"}, decrypt, why)) << why;
  // recover-iv's usage line is its own now, and says both.
  const std::string usage = usage_text(table);
  EXPECT_NE(usage.find("usage: tavo-crypt encrypt|decrypt [--lines]"), std::string::npos) << usage;
  EXPECT_NE(usage.find("or: tavo-crypt recover-iv --text-file FILE [--text-file FILE] [--lines]"), std::string::npos)
      << usage;
  // This build's table has these rows.
  EXPECT_EQ(usage_text(), usage);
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
