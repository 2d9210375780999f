// The system's ANSI and OEM code pages (GetACP, GetOEMCP). Windows takes them
// from its system locale; here they follow the user's locale as the
// variables name it: the language of LC_ALL, else LC_CTYPE, else LANG, read
// from the text alone, so a locale that was never generated counts as well.
// The settings store's "ACP" and "OEMCP" values of
// SYSTEM\CurrentControlSet\Control\Nls\CodePage override each.
#pragma once

#include <string_view>

namespace kelm::plat {

struct CodePagePair {
  int ansi;
  int oem;
};

// The code pages of a locale name ("ru_RU.UTF-8", "zh_TW", "C"): C and POSIX
// (and an empty name) 1252/437; a language without a code page of its own
// 1252/850.
CodePagePair LocaleCodePages(std::string_view locale);

// The OEM code page of the languages whose ANSI code page is `ansi` (850 for
// 1252 and for code pages it does not know).
int OemCodePageOf(int ansi);

// The locale name that decides: LC_ALL, else LC_CTYPE, else LANG, the first
// that is set and not empty ("" when none is).
std::string_view LocaleVariable();

// Whether `code_page` is a Windows ANSI code page (874, 932, 936, 949, 950,
// 1250..1258).
bool IsAnsiCodePage(int code_page);
// The system's ANSI code page as the engine records it at an instance's
// start: the settings' "ACP" when it names one, else the locale's.
int AnsiCodePage();

// The settings store's value (a decimal number) or 0 when it is absent or not
// a number.
int CodePageSetting(const char* name);

}  // namespace kelm::plat
