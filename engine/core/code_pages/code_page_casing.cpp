#include "engine/core/code_pages/code_page_casing.h"

#include <cstddef>

#include "engine/core/code_pages/code_page_tables.h"

namespace kelm {

namespace {

constexpr const cp_tables::SingleByteTables* SingleByte(int cp) {
  for (const auto& t : cp_tables::kSingleByte)
    if (t.code_page == cp) return &t;
  return nullptr;
}

}  // namespace

// Windows-1252's own casing, z with caron included: its row of the generated
// tables.
constinit const uint8_t (&kChrPlainUpperTable)[128] = SingleByte(kCp1252)->upper;

// clang-format off
// Code page 437 128..255 as Windows-1252 (decimal). Characters 1252 lacks:
// 158 (peseta) "P", 169 (reversed not) the not sign, box drawing "+" / "-" /
// broken bar by shape, shades and vertical blocks the broken bar, horizontal
// half blocks "-", Greek and mathematical signs the nearest ASCII letter or sign.
const uint8_t kChrOem437ToAnsiTable[128] = {
  199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  // 128..143
  201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 162, 163, 165,  80, 131,  // 144..159
  225, 237, 243, 250, 241, 209, 170, 186, 191, 172, 172, 189, 188, 161, 171, 187,  // 160..175
  166, 166, 166, 166,  43,  43,  43,  43,  43,  43, 166,  43,  43,  43,  43,  43,  // 176..191
   43,  43,  43,  43,  45,  43,  43,  43,  43,  43,  43,  43,  43,  45,  43,  43,  // 192..207
   43,  43,  43,  43,  43,  43,  43,  43,  43,  43,  43, 166,  45, 166, 166,  45,  // 208..223
   97, 223,  71, 112,  83, 115, 181, 116,  70,  84,  79, 100,  56, 102, 101, 110,  // 224..239
   61, 177,  61,  61,  40,  41, 247, 126, 176, 183, 183, 118, 110, 178, 166, 160,  // 240..255
};
// clang-format on

bool Cp_Is_Single_Byte(int cp) { return SingleByte(cp) != nullptr; }

bool Cp_Is_Ansi_Code_Page(int cp) {
  return SingleByte(cp) != nullptr || cp == kCp932 || cp == kCp936 || cp == kCp949 || cp == kCp950;
}

uint8_t Cp_Upper_Char(int cp, uint8_t c) {
  if (c < 128) return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
  const auto* t = SingleByte(cp);
  return t ? t->upper[c - 128] : c;
}

uint8_t Cp_Lower_Char(int cp, uint8_t c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
  const auto* t = SingleByte(cp);
  return t ? t->lower[c - 128] : c;
}

uint8_t Cp_Fold_Char(int cp, uint8_t c) {
  if (c < 128) return Cp_Upper_Char(cp, c);
  const auto* t = SingleByte(cp);
  return t ? t->fold[c - 128] : c;
}

bool Cp_Is_Alphanumeric(int cp, uint8_t c) {
  if (c < 128) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  const auto* t = SingleByte(cp);
  return t && ((t->word[(c - 128) / 32] >> (c % 32)) & 1) != 0;
}

bool Cp_Is_Lead_Byte(int cp, uint8_t c) {
  switch (cp) {
    case kCp932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case kCp936:
    case kCp949:
    case kCp950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

}  // namespace kelm
