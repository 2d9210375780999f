/*
 * Turns a binary identifier into text and back. The encoder packs three bytes into four 6-bit
 * values and drops what the decoder can restore: four leading zero bytes, marked by the kind
 * character, and trailing zero values, restored from the length character.
 */
#include "mailstore/entry_id_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelm::mail {

std::string EntryIdToText(std::string_view entry_id) {
  if (entry_id.size() > kEntryIdMax) return {};
  std::string text;
  // Counts the whole identifier, dropped zeros included: 24 bytes give 56, the character "8".
  text += static_cast<char>(entry_id.size() + 32);
  std::string_view rest = entry_id;
  if (rest.size() >= 4 && rest.substr(0, 4) == std::string_view("\0\0\0\0", 4)) {
    text += 'E';
    rest.remove_prefix(4);
  } else {
    text += 'S';
  }
  std::vector<uint8_t> values;
  // Bytes 1, 2, 3 become the values 0, 16, 8, 3, written "@PHC". A last group of one byte gives
  // two values, one of two bytes gives three.
  for (size_t i = 0; i < rest.size(); i += 3) {
    const size_t n = std::min<size_t>(3, rest.size() - i);
    const uint8_t b1 = static_cast<uint8_t>(rest[i]);
    const uint8_t b2 = n > 1 ? static_cast<uint8_t>(rest[i + 1]) : 0;
    const uint8_t b3 = n > 2 ? static_cast<uint8_t>(rest[i + 2]) : 0;
    values.push_back(b1 >> 2);
    values.push_back(static_cast<uint8_t>(((b1 & 0x03) << 4) | (b2 >> 4)));
    if (n > 1) values.push_back(static_cast<uint8_t>(((b2 & 0x0F) << 2) | (b3 >> 6)));
    if (n > 2) values.push_back(b3 & 0x3F);
  }
  while (!values.empty() && values.back() == 0) values.pop_back();
  for (uint8_t v : values) text += static_cast<char>(v + 64);
  return text;
}

// The result is assigned only after the last check, so a refused text leaves entry_id untouched.
bool TextToEntryId(std::string_view text, std::string* entry_id) {
  if (text.size() < 2) return false;
  const int length = static_cast<uint8_t>(text[0]) - 32;
  if (length < 0 || static_cast<size_t>(length) > kEntryIdMax) return false;
  if (text[1] != 'E' && text[1] != 'S') return false;
  // 253 values at most make 190 bytes, after at most 4 zero bytes: 256 hold them.
  std::string id(256, '\0');
  size_t out = text[1] == 'E' ? 4 : 0;
  uint32_t bits = 0;
  int nbits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 64 || c > 127) return false;
    bits = (bits << 6) | (c - 64u);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      id[out++] = static_cast<char>((bits >> nbits) & 0xFF);
    }
  }
  // The bits of a last, partial group: its dropped values were zero.
  if (nbits > 0) id[out++] = static_cast<char>((bits << (8 - nbits)) & 0xFF);
  // Cuts surplus bytes or keeps the buffer's zeros, which stand for the dropped trailing ones.
  id.resize(static_cast<size_t>(length));
  *entry_id = std::move(id);
  return true;
}

}  // namespace kelm::mail
