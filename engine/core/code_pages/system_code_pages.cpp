#include "engine/core/code_pages/system_code_pages.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "platform/win/code_pages.h"

namespace kelm {

namespace {

// 0 while no override is set.
std::atomic<int> g_sys_ansi{0};
std::atomic<int> g_sys_oem{0};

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
  const plat::CodePagePair locale = plat::LocaleCodePages(plat::LocaleVariable());
  SystemCodePages sys{locale.ansi, locale.oem};
  const int ansi = plat::CodePageSetting("ACP");
  if (Cp_Is_Ansi_Code_Page(ansi) && ansi != sys.ansi) {
    // A system locale sets both: without an OEMCP value the OEM code page is
    // the one that goes with the ANSI page, whose casing it then brings.
    sys.ansi = ansi;
    sys.oem = plat::OemCodePageOf(ansi);
  }
  const int oem = plat::CodePageSetting("OEMCP");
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
