/*
 * Answers Windows-style international settings, first from the user's registry key and otherwise
 * from the C library's current locale. IntlGet makes that choice and IntlFromLocale computes the
 * value for a key name. The date and time answers come from the locale's strftime formats:
 * WalkFormat splits a format into literals and conversions, and the callers' callbacks build an
 * order, a separator or a Windows picture from them. Nothing is cached, so a later locale change
 * shows in the next call.
 */
#include "platform/ini/intl_settings.h"

#include <clocale>
#include <climits>
#include <langinfo.h>

#include "platform/ini/ini_document.h"
#include "platform/registry/registry.h"

namespace kelm::plat {

namespace {

// One strftime conversion: its letter (after flags, width and the E/O
// modifiers) and whether a "-" flag asked for no padding.
struct Conversion {
  char letter = 0;
  bool unpadded = false;
};

// Walks a strftime format, calling on_literal(text) and on_conv(conversion);
// the composite conversions %D, %F, %T, %R and %r are expanded.
template <typename Lit, typename Conv>
void WalkFormat(std::string_view fmt, Lit on_literal, Conv on_conv, int depth = 0) {
  size_t i = 0;
  while (i < fmt.size()) {
    if (fmt[i] != '%') {
      size_t next = fmt.find('%', i);
      if (next == std::string_view::npos) next = fmt.size();
      on_literal(fmt.substr(i, next - i));
      i = next;
      continue;
    }
    ++i;
    Conversion c;
    while (i < fmt.size() && std::string_view("_-0^#").find(fmt[i]) != std::string_view::npos)
      c.unpadded = c.unpadded || fmt[i++] == '-';
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
    while (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O')) ++i;
    // A format that ends inside a conversion is cut off there without a callback.
    if (i >= fmt.size()) break;
    c.letter = fmt[i++];
    const char* composite = nullptr;
    switch (c.letter) {
      case 'D': composite = "%m/%d/%y"; break;
      case 'F': composite = "%Y-%m-%d"; break;
      case 'T': composite = "%H:%M:%S"; break;
      case 'R': composite = "%H:%M"; break;
      case 'r': composite = "%I:%M:%S %p"; break;
      // These three are plain text to the callers; continue goes on with the outer loop, past
      // on_conv.
      case '%': on_literal("%"); continue;
      case 'n': on_literal("\n"); continue;
      case 't': on_literal("\t"); continue;
    }
    if (composite) {
      // The expansions hold only simple conversions, so one level of recursion is enough and the
      // depth limit is never reached.
      if (depth < 2) WalkFormat(composite, on_literal, on_conv, depth + 1);
      continue;
    }
    on_conv(c);
  }
}

// 'M', 'D' or 'Y' for a date conversion, else 0.
char DateField(char letter) {
  switch (letter) {
    case 'd': case 'e': return 'D';
    case 'm': case 'b': case 'B': case 'h': return 'M';
    case 'y': case 'Y': case 'C': case 'G': case 'g': return 'Y';
  }
  return 0;
}

bool TimeField(char letter) { return std::string_view("HkIlMSpP").find(letter) != std::string_view::npos; }

// Literal text inside a Windows picture: letters are quoted so they are not
// read as fields.
std::string QuoteLiteral(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (char c : text) {
    // An apostrophe counts as a letter so that it falls inside quotes, where it is doubled. " de "
    // becomes " 'de' ", while dots, slashes and blanks stay bare.
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
    if (letter != quoted) {
      out += '\'';
      quoted = letter;
    }
    out += c == '\'' ? std::string("''") : std::string(1, c);
  }
  if (quoted) out += '\'';
  return out;
}

// Returns a copy, since the library may overwrite its own text on a later call or a locale change.
std::string LangInfo(nl_item item) {
  const char* s = nl_langinfo(item);
  return s ? s : "";
}

// The separator between the first two fields of a kind.
template <typename IsField>
std::string SeparatorOf(std::string_view fmt, IsField is_field, const char* fallback) {
  int fields = 0;
  std::string sep;
  WalkFormat(
      fmt,
      [&](std::string_view lit) {
        // Text counts only after the first field and before the second: "%a %d.%m.%Y" skips the
        // blank after the weekday and gives ".". Fields that touch leave it empty, and the
        // fallback is used.
        if (fields == 1) sep += lit;
      },
      [&](const Conversion& c) {
        if (is_field(c.letter)) ++fields;
      });
  return sep.empty() ? fallback : sep;
}

std::string Decimal() {
  std::string d = LangInfo(RADIXCHAR);
  return d.empty() ? "." : d;
}

}  // namespace

int DateOrderFromFormat(std::string_view d_fmt) {
  char first = 0;
  WalkFormat(
      d_fmt, [](std::string_view) {},
      [&](const Conversion& c) {
        if (!first) first = DateField(c.letter);
      });
  // "%d.%m.%Y" gives 1 and "%Y-%m-%d" gives 2; month first, or no date field at all, gives 0.
  return first == 'D' ? 1 : first == 'Y' ? 2 : 0;
}

std::string DateSeparatorFromFormat(std::string_view d_fmt) {
  return SeparatorOf(d_fmt, [](char l) { return DateField(l) != 0; }, "/");
}

std::string DatePictureFromFormat(std::string_view d_fmt) {
  std::string out;
  WalkFormat(
      d_fmt, [&](std::string_view lit) { out += QuoteLiteral(lit); },
      [&](const Conversion& c) {
        // "%d.%m.%Y" becomes "dd.MM.yyyy". Capital M is the month here, as small m means minutes
        // in a time picture. A conversion without a case adds nothing, though the text around it
        // stays.
        switch (c.letter) {
          case 'd': out += c.unpadded ? "d" : "dd"; break;
          case 'e': out += "d"; break;
          case 'm': out += c.unpadded ? "M" : "MM"; break;
          case 'b': case 'h': out += "MMM"; break;
          case 'B': out += "MMMM"; break;
          case 'y': case 'g': out += "yy"; break;
          case 'Y': case 'G': out += "yyyy"; break;
          case 'a': out += "ddd"; break;
          case 'A': out += "dddd"; break;
        }
      });
  return out;
}

std::string TimePictureFromFormat(std::string_view t_fmt) {
  std::string out;
  WalkFormat(
      t_fmt, [&](std::string_view lit) { out += QuoteLiteral(lit); },
      [&](const Conversion& c) {
        // The case of the letter carries the clock: H is 24-hour, h is 12-hour. "%I:%M:%S %p"
        // becomes "hh:mm:ss tt".
        switch (c.letter) {
          case 'H': out += c.unpadded ? "H" : "HH"; break;
          case 'k': out += "H"; break;
          case 'I': out += c.unpadded ? "h" : "hh"; break;
          case 'l': out += "h"; break;
          case 'M': out += "mm"; break;
          case 'S': out += "ss"; break;
          case 'p': case 'P': out += "tt"; break;
        }
      });
  return out;
}

std::string IntlFromLocale(std::string_view key, bool* found) {
  // Set up front, so each known key can simply return; only the fall through to the end takes it
  // back.
  if (found) *found = true;
  auto is = [&](const char* name) { return ini::NamesEqual(key, name); };
  std::string d_fmt = LangInfo(D_FMT), t_fmt = LangInfo(T_FMT);
  if (t_fmt.empty()) t_fmt = "%H:%M:%S";
  if (is("iDate")) return std::to_string(DateOrderFromFormat(d_fmt));
  if (is("sDate")) return DateSeparatorFromFormat(d_fmt);
  if (is("sShortDate")) {
    std::string p = DatePictureFromFormat(d_fmt);
    return p.empty() ? "M/d/yyyy" : p;
  }
  if (is("sLongDate")) {
    // The C library has no long date format: built from the date order.
    switch (DateOrderFromFormat(d_fmt)) {
      case 1: return "dddd, d MMMM yyyy";
      case 2: return "yyyy MMMM d, dddd";
    }
    return "dddd, MMMM d, yyyy";
  }
  if (is("iTime") || is("iTLZero")) {
    // These values stand when the format has no hour field: a 24-hour clock with a leading zero.
    bool h24 = true, lead_zero = true;
    bool seen = false;
    WalkFormat(
        t_fmt, [](std::string_view) {},
        [&](const Conversion& c) {
          // Only the first hour conversion decides. "%I:%M:%S %p" gives iTime 0 and iTLZero 1;
          // "%l" gives 0 for both, as it pads with a blank.
          if (seen || std::string_view("HkIl").find(c.letter) == std::string_view::npos) return;
          seen = true;
          h24 = c.letter == 'H' || c.letter == 'k';
          lead_zero = (c.letter == 'H' || c.letter == 'I') && !c.unpadded;
        });
    return is("iTime") ? (h24 ? "1" : "0") : (lead_zero ? "1" : "0");
  }
  if (is("sTime")) return SeparatorOf(t_fmt, TimeField, ":");
  if (is("sTimeFormat")) {
    std::string p = TimePictureFromFormat(t_fmt);
    return p.empty() ? "HH:mm:ss" : p;
  }
  // May be empty in a locale without day-half marks; the key still counts as found.
  if (is("s1159")) return LangInfo(AM_STR);
  if (is("s2359")) return LangInfo(PM_STR);
  if (is("sDecimal")) return Decimal();
  if (is("sThousand")) {
    std::string t = LangInfo(THOUSEP);
    if (!t.empty()) return t;
    // A locale without grouping still gets a mark, chosen to differ from the decimal one.
    return Decimal() == "," ? "." : ",";
  }
  // With a decimal comma the list uses ";", so that "1,5" is not taken for two items.
  if (is("sList")) return Decimal() == "," ? ";" : ",";
  if (is("sCurrency")) {
    // CRNCYSTR starts with "-" (before the amount), "+" (after) or "."
    // (in place of the decimal point).
    std::string c = LangInfo(CRNCYSTR);
    // Only the position mark goes: "-$" leaves "$".
    if (!c.empty() && (c[0] == '-' || c[0] == '+' || c[0] == '.')) c.erase(0, 1);
    return c.empty() ? "$" : c;
  }
  if (is("iCurrDigits")) {
    const struct lconv* lc = localeconv();
    // CHAR_MAX is the C library's sign for "not specified", as in the "C" locale; two digits are
    // used then.
    int digits = lc && lc->frac_digits != CHAR_MAX ? lc->frac_digits : 2;
    return std::to_string(digits);
  }
  if (found) *found = false;
  return {};
}

std::string IntlGet(std::string_view key, bool* found) {
  RegKey reg;
  std::string value;
  // A stored value wins over the locale; a key that cannot be opened or a value that cannot be
  // read falls through to it.
  if (reg.Open(RegRoot::kCurrentUser, kIntlSettingsKey, kRegRead) == kRegOk && reg.ReadString(key, &value)) {
    if (found) *found = true;
    return value;
  }
  return IntlFromLocale(key, found);
}

}  // namespace kelm::plat
