// Character tables of the engine's text: the upper-casing of indexed words and
// query terms (`Chr_Upper`, with accent folding for the InsignifAccents
// language), the code pages' own casing, and the default character classes.
//
// Casing never consults the machine's locale: each supported code page has its
// fixed table here, so an index gives the same keys on every machine.
#pragma once

#include <cstdint>

namespace kelm {

// Upper-case entries for the codes 128..255 (index c - 128).
extern const uint8_t kChrFoldTable[128];      // InsignifAccents under 1252 (and the double-byte code pages)
extern const uint8_t kChrFold1250Table[128];  // InsignifAccents under ANSI code page 1250
// Upper-casing of indexed words: a..z to A..Z; from 128 on, the folding table
// (its 1250 variant when the text's code page is 1250, the code page's own
// folding for the other single-byte code pages but 1252) when the
// configuration language is InsignifAccents, else the plain table.
uint8_t Chr_Upper(uint8_t c);
inline char Chr_Upper(char c) { return static_cast<char>(Chr_Upper(static_cast<uint8_t>(c))); }

// Chr_Upper of every code 0..255 for the current instance, for loops over
// long texts (valid until the language or the code pages change).
void Chr_Upper_Map(uint8_t out[256]);

// The ANSI lower-casing of one character in the engine's code page.
uint8_t Chr_Lower(uint8_t c);
inline char Chr_Lower(char c) { return static_cast<char>(Chr_Lower(static_cast<uint8_t>(c))); }

// Character classes of a fresh configuration: 0 separator, 1 insignificant,
// 2 significant.
constexpr uint8_t kClassSeparator = 0;
constexpr uint8_t kClassInsignificant = 1;
constexpr uint8_t kClassSignificant = 2;
uint8_t Chr_Default_Class(uint8_t c);
// Fills 256 bytes with the default classes.
void Chr_Default_Classes(uint8_t out[256]);

}  // namespace kelm
