#include "engine/core/code_pages/code_pages.h"

#include <cstring>

#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"

namespace kelm {

CodePageState::CodePageState() {
  std::memcpy(oem_to_ansi, kChrOem437ToAnsiTable, sizeof oem_to_ansi);
  std::memcpy(upper, kChrPlainUpperTable, sizeof upper);
  std::memcpy(index_upper, kChrPlainUpperTable, sizeof index_upper);
}

int Chr_Ansi_Code_Page() { return State<CodePageState>().ansi_code_page; }

int Chr_Text_Code_Page() {
  const CodePageState& st = State<CodePageState>();
  return st.index_code_page != 0 ? st.index_code_page : st.ansi_code_page;
}

void Chr_Set_Index_Code_Page(int code_page) {
  CodePageState& st = State<CodePageState>();
  st.index_code_page = Cp_Is_Ansi_Code_Page(code_page) ? code_page : kCp1252;
  // An index of another code page than the machine's is upper-cased by its
  // own casing, as on the machine that made it.
  for (int i = 0; i < 128; ++i) st.index_upper[i] = Cp_Upper_Char(st.index_code_page, static_cast<uint8_t>(128 + i));
}

const uint8_t* Chr_Oem_To_Ansi_Table() { return State<CodePageState>().oem_to_ansi; }

const uint8_t* Chr_Upper_Table() {
  const CodePageState& st = State<CodePageState>();
  const bool own = st.index_code_page == 0 || st.index_code_page == st.ansi_code_page;
  return own ? st.upper : st.index_upper;
}

int Lang_Code_Page(int lang) {
  switch (lang) {
    case kLangKorean: return kCp949;
    case kLangChinese: return kCp936;
    case kLangHongKongChinese: return kCp950;
    case kLangJapanese: return kCp932;
    default: break;
  }
  // Unknown codes count as multi-byte for the engine's rules; their text stays
  // in the single-byte code page.
  return Chr_Text_Code_Page();
}

int Engine_Code_Page() { return Lang_Code_Page(Lang_Config_Language()); }

bool Chr_Is_Lead_Byte(uint8_t c) { return Lang_Config_Language() < 4 ? c >= 161 : c >= 128; }
bool Chr_Is_Trail_Byte(uint8_t c) { return c >= 64; }

ShortString Cp_Upper_String(int cp, std::string_view s) {
  ShortString r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    const auto c = static_cast<uint8_t>(r[i]);
    if (c < 0x80) {  // no lead byte is below 0x81: the common case stays inline
      if (c >= 'a' && c <= 'z') r[i] = static_cast<char>(c - 32);
      continue;
    }
    if (Cp_Is_Lead_Byte(cp, c)) {
      ++i;  // the pair stays as it is
      continue;
    }
    r[i] = static_cast<char>(Cp_Upper_Char(cp, c));
  }
  return r;
}

ShortString Str_Upper(std::string_view s) {
  const int lang = Lang_Index_Language();
  if (!Lang_Is_Mbcs(lang)) return Cp_Upper_String(Engine_Code_Page(), s);
  // A byte that is a lead byte by the engine's rule or by the code page's own
  // keeps the byte after it: upper-casing a trail byte in the ASCII range would
  // turn the character into another one.
  const int cp = Lang_Code_Page(lang);
  ShortString r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    const auto c = static_cast<uint8_t>(r[i]);
    if (Chr_Is_Lead_Byte(c) || Cp_Is_Lead_Byte(cp, c)) {
      ++i;
      continue;
    }
    r[i] = static_cast<char>(Cp_Upper_Char(cp, c));
  }
  return r;
}

}  // namespace kelm
