#include "engine/core/strings/code_pages.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/strings/char_tables.h"
#include "engine/core/strings/charset.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/language.h"
#include "platform/registry/registry.h"

namespace kelm {

CodePageState::CodePageState() {
  std::memcpy(oem_to_ansi, kChrOem437ToAnsiTable, sizeof oem_to_ansi);
  std::memcpy(upper, kChrPlainUpperTable, sizeof upper);
}

namespace {

// 0 while no override is set.
std::atomic<int> g_sys_ansi{0};
std::atomic<int> g_sys_oem{0};

int ReadCodePageSetting(const plat::RegKey& key, const char* name) {
  std::string text;
  if (!key.ReadString(name, &text)) return 0;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || v > 99999) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The system's OEM-to-ANSI conversion of 128..255 for a pair of code pages;
// 437 to 1252 is the built-in table, any other pair is converted once.
std::vector<uint8_t> OemToAnsiTable(int oem, int ansi) {
  if ((oem == kCp437 || oem == 0) && ansi == kCp1252) {
    return std::vector<uint8_t>(kChrOem437ToAnsiTable, kChrOem437ToAnsiTable + 128);
  }
  static std::mutex mu;
  static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto& table = cache[{oem, ansi}];
  if (table.empty()) {
    table.resize(128);
    CharsetConverter conv(Charset_Code_Page_Name(oem), ansi);
    for (int c = 128; c < 256; ++c) {
      std::string out;
      const char in = static_cast<char>(c);
      conv.Convert(std::string_view(&in, 1), &out, true);
      // One byte in the ANSI page or nothing usable: "?" as the platform does.
      table[c - 128] = (conv.ok() && out.size() == 1) ? static_cast<uint8_t>(out[0]) : '?';
    }
  }
  return table;
}

}  // namespace

SystemCodePages Sys_Code_Pages() {
  if (g_sys_ansi.load() > 0) return SystemCodePages{g_sys_ansi.load(), g_sys_oem.load()};
  SystemCodePages sys;
  plat::RegKey key;
  if (key.Open(plat::RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
               plat::kRegRead) != plat::kRegOk) {
    return sys;
  }
  const int ansi = ReadCodePageSetting(key, "ACP");
  if (ansi == kCp1250 || ansi == kCp1252) sys.ansi = ansi;
  const int oem = ReadCodePageSetting(key, "OEMCP");
  if (oem > 0 && Charset_Is_Known(Charset_Code_Page_Name(oem))) sys.oem = oem;
  return sys;
}

void Sys_Set_Code_Pages(int ansi, int oem) {
  g_sys_ansi.store(ansi);
  g_sys_oem.store(oem);
}

void Chr_Init_Code_Pages() {
  CodePageState& st = State<CodePageState>();
  if (st.marker == 'x') return;
  const SystemCodePages sys = Sys_Code_Pages();
  st.ansi_code_page = sys.ansi;
  if (sys.oem == 0 || sys.oem == kCp437) return;
  const std::vector<uint8_t> oem = OemToAnsiTable(sys.oem, sys.ansi);
  for (int i = 0; i < 128; ++i) st.oem_to_ansi[i] = oem[i] == 7 ? '.' : oem[i];
  for (int i = 0; i < 128; ++i) st.upper[i] = Cp_Upper_Char(sys.ansi, static_cast<uint8_t>(128 + i));
}

int Chr_Ansi_Code_Page() { return State<CodePageState>().ansi_code_page; }
const uint8_t* Chr_Oem_To_Ansi_Table() { return State<CodePageState>().oem_to_ansi; }
const uint8_t* Chr_Upper_Table() { return State<CodePageState>().upper; }

int Lang_Code_Page(int lang) {
  switch (lang) {
    case kLangKorean: return kCp949;
    case kLangChinese: return kCp936;
    case kLangHongKongChinese: return kCp950;
    case kLangJapanese: return kCp932;
    default: break;
  }
  // Unknown codes count as multi-byte for the engine's rules; their text stays
  // in the ANSI code page.
  return Chr_Ansi_Code_Page();
}

int Engine_Code_Page() { return Lang_Code_Page(Lang_Config_Language()); }

bool Chr_Is_Lead_Byte(uint8_t c) { return Lang_Config_Language() < 4 ? c >= 161 : c >= 128; }
bool Chr_Is_Trail_Byte(uint8_t c) { return c >= 64; }

bool Cp_Is_Lead_Byte(int cp, uint8_t c) {
  switch (cp) {
    case kCp932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case kCp936:
    case kCp949:
    case kCp950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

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

ShortString Str_Oem_To_Ansi(std::string_view s) {
  const SystemCodePages sys = Sys_Code_Pages();
  const std::vector<uint8_t> table = OemToAnsiTable(sys.oem, sys.ansi);
  ShortString r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    const auto c = static_cast<uint8_t>(r[i]);
    if (c >= 128) r[i] = static_cast<char>(table[c - 128]);
  }
  return r;
}

ShortString Str_From_Oem(std::string_view s, bool convert) {
  return convert ? Str_Oem_To_Ansi(s) : ShortString(s);
}

}  // namespace kelm
