// Numbers in the engine's texts: the integer parse, decimal and hexadecimal
// texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Integer parse: leading blanks, an optional "-" or "+", then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". `error_pos` is 0 when
// the whole text was taken, else the 1-based position where the parse stopped
// (one past the end when digits are missing there; 1 for an empty text); a value
// beyond the 32-bit range stops at the digit that overflows. Hexadecimal takes
// any 32-bit pattern ("$FFFFFFFF" is -1). On an error `value` is 0.
void Str_Val_Long(std::string_view text, int32_t& value, int16_t& error_pos);
// The same parse; the value keeps its low 16 bits.
void Str_Val_Int(std::string_view text, int16_t& value, int16_t& error_pos);

// The first 20 characters, trimmed: empty gives -1066 and false; otherwise the
// parse above, true when the whole text converted.
bool Str_To_Int(std::string_view s, int32_t& value);

ShortString Str_From_Int(int64_t n);
// n right-aligned in `width` characters (never cut); with `zero_fill` every
// blank of that text becomes "0" (so -5 in 4 gives "00-5").
ShortString Str_From_Int_Width(int64_t n, int width, bool zero_fill);

// "5 hits", "No hits", "1 hit": n (or "No"), a blank and the noun; for 1 the
// last character is dropped.
ShortString Str_Count_Noun(int32_t n, std::string_view noun);

ShortString Hex_Byte(uint8_t v);
ShortString Hex_Word(uint16_t v);
ShortString Hex_Long(uint32_t v);
// True when every character is 0..9 (an empty text gives true).
bool Hex_All_Digits(std::string_view s);

}  // namespace kelm
