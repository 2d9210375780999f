// Code pages of the engine's text: the per-instance OEM-to-ANSI and upper-case
// tables, the recorded ANSI code page, the multi-byte rules and the string
// casing built on them (system_code_pages.h fills the tables from the system's
// code pages).
//
// Engine text is in the ANSI code page of the index's language: the system's
// ANSI code page (Windows-1252 unless set otherwise) for the single-byte
// languages, 949, 936, 950 and 932 for Korean, Chinese, Hong Kong Chinese and
// Japanese. The OEM code page is 437.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

struct CodePageState {
  uint8_t oem_to_ansi[128];
  uint8_t upper[128];
  int ansi_code_page = kCp1252;  // recorded at instance start
  // Patch point kept with the built-in tables: "x" keeps them as they are.
  char marker = 'Z';
  CodePageState();
};

int Chr_Ansi_Code_Page();              // as recorded at instance start
const uint8_t* Chr_Oem_To_Ansi_Table();  // 128 entries for 128..255
const uint8_t* Chr_Upper_Table();        // 128 entries for 128..255

// The code page of a language's text: 949/936/950/932 for the multi-byte
// languages, the recorded ANSI code page for the others.
int Lang_Code_Page(int lang);
// The code page of the engine's text now (that of the configuration language).
int Engine_Code_Page();

// The engine's multi-byte rules (by the configuration language): a lead byte is
// c >= 161 for the languages below 4 and c >= 128 for the others; a trail byte
// is c >= 64.
bool Chr_Is_Lead_Byte(uint8_t c);
bool Chr_Is_Trail_Byte(uint8_t c);

// Upper-cases a whole text by the code page's casing; in a double-byte code
// page the pairs are copied unchanged.
ShortString Cp_Upper_String(int code_page, std::string_view s);

// Engine upper-casing of a text: under a multi-byte open index language the
// byte after a lead byte is never changed; otherwise the ANSI upper-casing of
// the engine's code page.
ShortString Str_Upper(std::string_view s);

}  // namespace kelm
