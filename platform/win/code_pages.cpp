/*
 * Turns a locale name into a pair of code pages by searching one table, and lets a stored number
 * take precedence for the ANSI page. AnsiCodePage ties the parts together: it tries
 * CodePageSetting first, and otherwise passes LocaleVariable's text to LocaleCodePages. Page 1252
 * has no row in the table, so the functions that search it supply that case themselves.
 */
#include "platform/win/code_pages.h"

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace kelm::plat {

namespace {

struct LanguagePages {
  const char* language;  // "xx", or "xx_YY" for a country that differs
  int ansi;
  int oem;
};

// Windows' ANSI and OEM code pages of each language's system locale.
constexpr LanguagePages kLanguages[] = {
    {"ru", 1251, 866},  {"uk", 1251, 866},  {"be", 1251, 866},  {"bg", 1251, 866},  {"sr", 1251, 866},
    {"mk", 1251, 866},  {"el", 1253, 737},  {"pl", 1250, 852},  {"cs", 1250, 852},  {"sk", 1250, 852},
    {"hu", 1250, 852},  {"sl", 1250, 852},  {"hr", 1250, 852},  {"ro", 1250, 852},  {"sq", 1250, 852},
    {"tr", 1254, 857},  {"az", 1254, 857},  {"he", 1255, 862},  {"iw", 1255, 862},  {"ar", 1256, 720},
    {"fa", 1256, 720},  {"ur", 1256, 720},  {"lt", 1257, 775},  {"lv", 1257, 775},  {"et", 1257, 775},
    {"vi", 1258, 1258}, {"th", 874, 874},   {"ja", 932, 932},   {"ko", 949, 949},   {"zh_TW", 950, 950},
    {"zh_HK", 950, 950}, {"zh_MO", 950, 950}, {"zh", 936, 936},
};

}  // namespace

CodePagePair LocaleCodePages(std::string_view locale) {
  // "language[_COUNTRY][.codeset][@modifier]"
  const size_t end = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, end);
  if (name.empty() || name == "C" || name == "POSIX") return {1252, 437};
  const std::string_view language = name.substr(0, name.find('_'));
  for (const LanguagePages& l : kLanguages) {
    const std::string_view key = l.language;
    // A longer key must equal the whole name, a two-letter key only the language, and the first
    // match wins. The zh_TW, zh_HK and zh_MO rows must therefore stay above "zh": "zh_TW" gives
    // 950, while "zh_SG" passes them and gives 936.
    if (key.size() > 2 ? name == key : language == key) return {l.ansi, l.oem};
  }
  return {1252, 850};
}

int OemCodePageOf(int ansi) {
  // The first match is enough because rows that share an ANSI page also share the OEM page; a new
  // row must keep to this.
  for (const LanguagePages& l : kLanguages)
    if (l.ansi == ansi) return l.oem;
  return 850;
}

std::string_view LocaleVariable() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    // The view points into the environment's own storage, so use it before the variable is
    // changed.
    if (v && *v) return v;
  }
  return {};
}

bool IsAnsiCodePage(int code_page) {
  if (code_page == 1252) return true;
  for (const LanguagePages& l : kLanguages)
    if (l.ansi == code_page) return true;
  return false;
}

int AnsiCodePage() {
  const int setting = CodePageSetting("ACP");
  // An absent or malformed setting arrives as 0, which is no ANSI page, so it falls back to the
  // locale just as 437 would.
  return IsAnsiCodePage(setting) ? setting : LocaleCodePages(LocaleVariable()).ansi;
}

int CodePageSetting(const char* name) {
  RegKey key;
  if (key.Open(RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", kRegRead) != kRegOk) {
    return 0;
  }
  std::string text;
  if (!key.ReadString(name, &text) || text.empty()) return 0;
  int v = 0;
  for (char c : text) {
    // One sign, space or letter rejects the whole text. Checking v before multiplying keeps it at
    // 999999 or less, so the int cannot overflow.
    if (c < '0' || c > '9' || v > 99999) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace kelm::plat
