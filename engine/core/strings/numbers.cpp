/*
 * Converts between integers and short texts. The parses all rest on Str_Val_Long, which reports
 * failure through a 1-based position: Str_Val_Int narrows its value and Str_To_Int turns the
 * position into a yes or no. The formatters build decimal and fixed-width hexadecimal texts.
 */
#include "engine/core/strings/numbers.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/strings/string_utils.h"

namespace kelm {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Capped at 32767: a plain cast would turn position 65536 into 0, which means success.
int16_t Pos(size_t i) { return static_cast<int16_t>(std::min<size_t>(i + 1, INT16_MAX)); }

ShortString Hex(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  ShortString r;
  for (int d = digits - 1; d >= 0; --d) r += kDigits[(v >> (4 * d)) & 0xF];
  return r;
}

}  // namespace

void Str_Val_Long(std::string_view s, int32_t& value, int16_t& error_pos) {
  value = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // Takes one sign only; a second one then fails as a digit, so "--1" stops at 2.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) {  // no digits
    error_pos = Pos(i);
    return;
  }
  uint64_t v = 0;
  // A minus sign allows one more, so that -2147483648 parses.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    // Checked before v grows, so v stays within 32 bits and the product can't overflow 64.
    if (d < 0 || v * (hex ? 16 : 10) + static_cast<uint64_t>(d) > limit) {
      error_pos = Pos(i);
      return;
    }
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  const uint32_t bits = static_cast<uint32_t>(v);
  // Negates as unsigned, since negating 2147483648 as an int32_t would overflow.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  error_pos = 0;
}

void Str_Val_Int(std::string_view s, int16_t& value, int16_t& error_pos) {
  int32_t v = 0;
  Str_Val_Long(s, v, error_pos);
  // Lost high bits are no error: "65537" gives 1 with position 0.
  value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

bool Str_To_Int(std::string_view s, int32_t& value) {
  // The cut precedes the trim, so twenty leading blanks hide any number after them.
  const ShortString t = Str_Trim(s.substr(0, std::min<size_t>(s.size(), 20)));
  if (t.empty()) {
    value = -1066;
    return false;
  }
  int16_t pos = 0;
  Str_Val_Long(t.view(), value, pos);
  return pos == 0;
}

ShortString Str_From_Int(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  return ShortString(buf);
}

ShortString Str_From_Int_Width(int64_t n, int width, bool zero_fill) {
  ShortString r = Str_Pad_Left(Str_From_Int(n).view(), width);
  if (zero_fill) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i] == ' ') r[i] = '0';
    }
  }
  return r;
}

ShortString Hex_Byte(uint8_t v) { return Hex(v, 2); }
ShortString Hex_Word(uint16_t v) { return Hex(v, 4); }
ShortString Hex_Long(uint32_t v) { return Hex(v, 8); }

bool Hex_All_Digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ShortString Str_Count_Noun(int32_t n, std::string_view noun) {
  ShortString r = n == 0 ? ShortString("No") : Str_From_Int(n);
  r += ' ';
  r += noun;
  // Only 1 gets the singular; -1 keeps the whole noun.
  if (n == 1 && !r.empty()) r.resize(r.size() - 1);
  return r;
}

}  // namespace kelm
