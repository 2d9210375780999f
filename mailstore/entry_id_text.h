// Entry identifiers (binary MAPI keys of up to 223 bytes) as text, for the keys
// of document names and the paths of folder entries. The first
// character is the length + 32; the second is "E" when the first four bytes
// were zero (and are dropped) or "S"; then 6-bit values in Base64 bit order,
// each as the character value + 64, trailing zero values dropped, no padding.
#pragma once

#include <string>
#include <string_view>

namespace kelm::mail {

// The longest identifier whose length still fits the first character.
constexpr size_t kEntryIdMax = 255 - 32;

// The text of an identifier; empty when it is longer than kEntryIdMax.
std::string EntryIdToText(std::string_view entry_id);
// The identifier of a text; false for a text that no identifier gives (too
// short, a length below 0 or above kEntryIdMax, a kind other than "E"/"S",
// a character outside "@".."\x7F").
bool TextToEntryId(std::string_view text, std::string* entry_id);

}  // namespace kelm::mail
