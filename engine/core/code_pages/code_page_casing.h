// What each code page of the engine fixes by itself, apart from any instance:
// its number, its own casing of single-byte characters, its lead bytes, and
// the built-in tables a fresh instance starts from.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int kCp437 = 437;
constexpr int kCp1250 = 1250;
constexpr int kCp1251 = 1251;
constexpr int kCp1252 = 1252;
constexpr int kCp1256 = 1256;
constexpr int kCp932 = 932;
constexpr int kCp936 = 936;
constexpr int kCp949 = 949;
constexpr int kCp950 = 950;

// The built-in plain table: Western ANSI upper-casing as the engine ships it.
extern const uint8_t (&kChrPlainUpperTable)[128];
// The built-in OEM-to-ANSI table: code page 437 to Windows-1252, with a best fit
// (box drawing to "+", "-" or the broken bar) for what 1252 cannot hold.
extern const uint8_t kChrOem437ToAnsiTable[128];

// A Windows ANSI code page the engine takes: 874, 1250..1258 and the
// double-byte 932, 936, 949 and 950.
bool Cp_Is_Ansi_Code_Page(int code_page);
// One of the single-byte ones among them.
bool Cp_Is_Single_Byte(int code_page);

// The code page's own casing of one single-byte character (what the platform's
// ANSI casing of a one-character text gives): a table from Unicode's data for
// each single-byte ANSI code page, A..Z only for the double-byte ones (they
// have no cased single-byte letters beyond ASCII). A character without a
// one-character counterpart in the code page is returned unchanged.
uint8_t Cp_Upper_Char(int code_page, uint8_t c);
uint8_t Cp_Lower_Char(int code_page, uint8_t c);
// The upper case of the letter without its accents when the code page holds
// that letter, else Cp_Upper_Char: the InsignifAccents folding of the code
// pages that have no folding table of their own.
uint8_t Cp_Fold_Char(int code_page, uint8_t c);
// What the platform classes as alphanumeric in the code page
// (IsCharAlphaNumericA): letters, digits and the marks written inside words.
bool Cp_Is_Alphanumeric(int code_page, uint8_t c);

// The code page's own lead-byte ranges (false for single-byte code pages).
bool Cp_Is_Lead_Byte(int code_page, uint8_t c);

}  // namespace kelm
