// Code pages of the engine's text: the per-instance OEM-to-ANSI and upper-case
// tables, the recorded ANSI code page, the multi-byte rules and the string
// casing built on them (system_code_pages.h fills the tables from the system's
// code pages).
//
// Engine text is in the ANSI code page of the index's language: for the
// single-byte languages the code page the open index was made in (its
// header's), before any open the system's ANSI code page recorded at
// instance start; 949, 936, 950 and 932 for Korean, Chinese, Hong Kong
// Chinese and Japanese.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

struct CodePageState {
  uint8_t oem_to_ansi[128];
  uint8_t upper[128];
  uint8_t index_upper[128];  // the open index's code page's, when not the recorded one
  int ansi_code_page = kCp1252;  // recorded at instance start
  int index_code_page = 0;       // the open index's; 0 before any open
  // Patch point kept with the built-in tables: "x" keeps them as they are.
  char marker = 'Z';
  CodePageState();
};

int Chr_Ansi_Code_Page();              // as recorded at instance start
// The single-byte code page of the engine's text: the last opened index's,
// else the recorded ANSI code page.
int Chr_Text_Code_Page();
// Makes the code page of an index header (0, as in every index made before
// the header kept it, and any code page the engine does not take: 1252) the
// one the instance's text is read, written and upper-cased in.
void Chr_Set_Index_Code_Page(int code_page);
const uint8_t* Chr_Oem_To_Ansi_Table();  // 128 entries for 128..255
// 128 entries for 128..255: the instance's table, or that of the open
// index's code page when it is not the recorded ANSI code page.
const uint8_t* Chr_Upper_Table();

// The code page of a language's text: 949/936/950/932 for the multi-byte
// languages, Chr_Text_Code_Page for the others.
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
