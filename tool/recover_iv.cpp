#include "recover_iv.h"

#include <cstring>

#include "fixed_iv.h"
#include "heap_bytes.h"
#include "message.h"
#include "padded_cbc.h"
#include "record_cipher.h"
#include "wiped_bytes.h"

namespace tavo {

IvRecovery::IvRecovery(const KeyBlock& key) : records_(key, iv_) {
  memcpy(key_.data(), key.data(), key_.size());
}

bool IvRecovery::add_known_text(const uint8_t* text, size_t text_length, const std::string& source,
                                const uint8_t* base64, size_t length, std::string& why) {
  Message message;
  const HeapBytes ciphertext = RecordCipher::ciphertext_of(base64, length, message);
  if (!ciphertext) {
    why = message.is_no_memory() ? "out of memory for the ciphertext" : message.c_str();
    return false;
  }
  const int32_t size = text_length <= kLargestText ? padded_cbc_size(static_cast<int32_t>(text_length)) : -1;
  if (size < 0 || static_cast<size_t>(size) != ciphertext.size()) {
    why = "the ciphertext is " + std::to_string(ciphertext.size()) + " bytes, and the text of " + source +
          " gives " + (size < 0 ? std::string("none") : std::to_string(size)) + ": it is not this ciphertext's text";
    return false;
  }
  // The text's first block, padding included.
  WipedBytes<kBlock> first_block;
  const size_t in_first = text_length < kBlock ? text_length : kBlock;
  memcpy(first_block.data(), text, in_first);
  memset(first_block.data() + in_first, static_cast<int>(kBlock - text_length % kBlock), kBlock - in_first);
  // The first block decrypted under the build's IV: D(C1) XOR the build's IV. Where it happens to
  // pass the padding check, the codec has written its zero byte on the first padding byte.
  WipedBytes<kBlock + 1> first;
  const int32_t first_length = aes_decrypt_cbc_256(key_.data(), ciphertext.data(), kBlock, first.data());
  if (first_length >= 0) first.data()[first_length] = static_cast<uint8_t>(kBlock - static_cast<size_t>(first_length));
  uint8_t iv[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    iv[i] = static_cast<uint8_t>(first.data()[i] ^ kFixedIv[i] ^ first_block.data()[i]);
  }
  HeapBytes again = HeapBytes::allocate(ciphertext.size(), HeapBytes::Contents::kPublic);
  if (!again) {
    why = "out of memory for the ciphertext";
    return false;
  }
  if (padded_cbc_encrypt(key_.data(), iv, text, static_cast<int32_t>(text_length), again.data()) != size ||
      memcmp(again.data(), ciphertext.data(), ciphertext.size()) != 0) {
    why = "under the IV its first block gives, the text of " + source +
          " encrypts to another ciphertext: the text is not this ciphertext's, or the key is another";
    return false;
  }
  if (known_texts_ > 0 && memcmp(iv, iv_, kBlock) != 0) {
    why = "the text of " + source +
          " gives another IV than the first known text: one of them is wrong in its first 16 bytes, or"
          " the records are not of the same data";
    return false;
  }
  if (known_texts_ == 0) {
    memcpy(iv_, iv, kBlock);
    memcpy(first_ciphertext_block_, ciphertext.data(), kBlock);
    text_bytes_in_first_block_ = in_first;
    one_block_ = ciphertext.size() == kBlock;
  } else if (memcmp(ciphertext.data(), first_ciphertext_block_, kBlock) != 0) {
    second_text_checks_ = true;
  }
  ++known_texts_;
  return true;
}

bool IvRecovery::check_record(const uint8_t* base64, size_t length, std::string& why) {
  Message message;
  if (records_.decrypt(base64, length, RecordForm::kBase64, message) != nullptr) {
    ++further_records_;
    if (records_.decrypted_length() < shortest_record_) shortest_record_ = records_.decrypted_length();
    return true;
  }
  // The pipeline's words for a bad first block name the build's IV, which is not the one here.
  why = records_.failure() == RecordFailure::kFirstBlock ? "its first 16 bytes are no text, the rest is"
        : message.is_no_memory()                          ? "out of memory"
                                                          : message.c_str();
  why = "it does not decrypt under the IV of the known text (" + why +
        "): the known text's first 16 bytes are not the record's (a typo?), or this record is not of the same data";
  return false;
}

std::string IvRecovery::checked() const {
  std::string checks;
  if (second_text_checks_) checks = "a second known text gives the same IV";
  if (further_records_ > 0) {
    checks += (checks.empty() ? "" : "; ") + std::to_string(further_records_) +
              (further_records_ == 1 ? " further record decrypts" : " further records decrypt") + " under it";
    if (shortest_record_ == 0) {
      checks += ", the padding of the shortest (the empty text) checking every byte of the IV";
    } else if (shortest_record_ < kBlock) {
      checks += ", the padding of the shortest (" + std::to_string(shortest_record_) +
                (shortest_record_ == 1 ? " byte" : " bytes") + ") checking the IV's bytes from " +
                std::to_string(shortest_record_) + " on";
    }
  }
  // A wrong byte among the known text's first ones gives an IV wrong there alike; the padding of
  // a further record refutes it only from that record's length on.
  size_t unchecked = second_text_checks_ ? 0 : text_bytes_in_first_block_;
  if (shortest_record_ < unchecked) unchecked = shortest_record_;
  if (unchecked == 0) return checks;
  const std::string count = std::to_string(unchecked);
  checks += (checks.empty() ? "" : "; but ") +
            (unchecked == kBlock ? std::string("the IV rests on the known text's first 16 bytes alone")
                                 : "the IV's first " + count + (unchecked == 1 ? " byte rests" : " bytes rest") +
                                       " on the known text's first " + count + " alone") +
            (one_block_ ? ", and with a one-block ciphertext any text of its length, or any key, gives an IV" : "") +
            ": a wrong byte there gives another IV that nothing here refutes; check it with a second --text-file,"
            " or with further records after --lines, one of them shorter than " + count +
            (unchecked == 1 ? " byte" : " bytes");
  return checks;
}

}  // namespace tavo
