#include "engine/core/code_pages/code_page_casing.h"

#include <cstddef>

#include "engine/core/code_pages/code_page_tables.h"

namespace kelm {

// clang-format off
// Identity except the lower-case letters 0x9A, 0x9C, 0x9E, 0xE0..0xFE (0xF7
// kept) and 0xFF: the Western code page's own casing, z with caron included.
const uint8_t kChrPlainUpperTable[128] = {
  0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
  0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x8A, 0x9B, 0x8C, 0x9D, 0x8E, 0x9F,
  0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
  0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
  0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
  0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0x9F,
};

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

namespace {

const cp_tables::SingleByteTables* SingleByte(int cp) {
  for (const auto& t : cp_tables::kSingleByte)
    if (t.code_page == cp) return &t;
  return nullptr;
}

}  // namespace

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
