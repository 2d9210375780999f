/*
 * Recognises dates in a stream of words and keeps the last one as yyyy-mm-dd, with the number of
 * words it took. Dateword_Feed passes a word to the local Feed, which trims and upper-cases it,
 * then sends digits to TakeNumber, words holding "-" or "/" to FeedSplit (which calls Feed again
 * on the parts) and the rest to MonthOf. The parts gather in one DatewordState; once year, month
 * and day are all nonzero, Feed settles the day order and stores the result. Call Dateword_Reset
 * before a new stream, and read a result before the next date overwrites it.
 */
#include "engine/text/date_words.h"

#include <array>
#include <cstdio>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/locale_date.h"

namespace kelm {

namespace {

constexpr const char* kEnglishLong[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                          "MAY",     "JUNE",     "JULY",      "AUGUST",
                                          "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr const char* kEnglishShort[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

struct MonthTables {
  std::array<ShortString, 12> long_names, short_names;
  MonthTables() {
    for (int m = 0; m < 12; ++m) {
      long_names[m] = kEnglishLong[m];
      short_names[m] = kEnglishShort[m];
    }
  }
};

// The locale's names, process-wide like the resources they come from.
MonthTables& Tables() {
  static MonthTables t;
  return t;
}

// Loads the tables once, in the initialiser of a local static. The loader must use Tables() and
// not this function, or it would re-enter the initialiser that is still running.
MonthTables& LocaleMonths() {
  static const bool loaded = (Dateword_Load_Month_Names(), true);
  (void)loaded;
  return Tables();
}

ShortString UpperCut(const char* s, size_t max) {
  ShortString r;
  for (size_t i = 0; s && s[i] && i < max; ++i) r += Chr_Upper(s[i]);
  return r;
}

DatewordState& St() { return State<DatewordState>(); }

// A reset keeps the last date and the split nesting: the caller of a split
// still adjusts the last date after its parts reset.
void Clear(DatewordState& s) {
  s.year = s.month = s.day = 0;
  s.words_since_part = 0;
  s.phrase_words = 1;
  s.part_seen = false;
  s.month_certain = false;
}

int MonthOf(std::string_view w) {
  const MonthTables& loc = LocaleMonths();
  for (int m = 0; m < 12; ++m)
    if (w == kEnglishLong[m] || w == loc.long_names[m].view()) return m + 1;
  if (w.size() == 3)
    for (int m = 0; m < 12; ++m)
      if (w == kEnglishShort[m] || w == loc.short_names[m].view()) return m + 1;
  return 0;
}

bool EndsWith(std::string_view w, std::string_view e) {
  return w.size() >= e.size() && w.substr(w.size() - e.size()) == e;
}

bool AllDigits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

// The caller passes digits alone, nine at most, so that the value fits an int.
int DigitsValue(std::string_view w) {
  int v = 0;
  for (char c : w) v = v * 10 + (c - '0');
  return v;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool Feed(DatewordState& s, std::string_view word);

// A word holding "-" or "/": its parts are fed as words of their own.
bool FeedSplit(DatewordState& s, const ShortString& w) {
  // A further separator stays in the second part and splits it again: 3/12/99 becomes 3 and 12/99,
  // then 12 and 99.
  size_t cut = w.view().find('-');
  if (cut == std::string_view::npos) cut = w.view().find('/');
  // A split word at the top level starts a date of its own, so numbers from earlier words are
  // dropped. A nested split must keep what the first part found.
  if (s.split_depth == 0) s.year = s.month = s.day = 0;
  ++s.split_depth;
  bool done = Feed(s, w.view().substr(0, cut));
  if (!done) done = Feed(s, w.view().substr(cut + 1));
  --s.split_depth;
  // 3/12/99 alone reaches a phrase count of 4 (3, 12/99, 12 and 99); the inner split makes that 2,
  // the outer one 1.
  if (done) {
    // The parts counted as phrase words besides the word itself.
    s.date_words = s.date_words == 2 ? 1 : static_cast<int16_t>(s.date_words - 2);
    // An earlier phrase may still be in the count: after a lone 12, 3/12/99 counts 6, then 4, then
    // 2, though the date lies in one word.
    if (Dateword_Has_Two_Separators(w.view())) s.date_words = 1;
    if (s.date_words < 1) s.date_words = 1;
  } else if (s.part_seen && s.phrase_words > 1) {
    // The parts were counted apart but are one word: March-12 counts 2 and goes back to 1, so a
    // following 1999 makes it 2.
    --s.phrase_words;
  }
  return done;
}

// A number of k digits; false when it reset the recogniser.
bool TakeNumber(DatewordState& s, std::string_view w) {
  const size_t k = w.size();
  // Longer numbers fit no date form.
  const int n = k <= 9 ? DigitsValue(w) : -1;
  // A year is four digits from 1501 to 2199, two digits from 33 up, or any two digits once month
  // and day are known: the last word of 3 12 05 is 2005, while 05 at the start is a month.
  if ((k == 4 && n > 1500 && n < 2200) || (k == 2 && n > 32 && n <= 99) ||
      (k == 2 && n <= 99 && s.month != 0 && s.day != 0)) {
    s.year = static_cast<int16_t>(n <= 32 ? n + 2000 : n < 100 ? n + 1900 : n);
    // A year may come before both month and day or after both. With just one of them known, the
    // parts are dropped.
    if ((s.month != 0) != (s.day != 0)) {
      Clear(s);
      return false;
    }
  } else if (n >= 1 && n <= 12 && s.month == 0 && k <= 2) {
    s.month = static_cast<int16_t>(n);
  } else if (n >= 1 && n <= 31 && k <= 2) {
    if (s.month == 0 && s.day <= 12) s.month = s.day;
    s.day = static_cast<int16_t>(n);
  } else if (InRange(n, 800101, 991231) || InRange(n, 19800101, 20501231)) {
    const int day = n % 100, month = (n / 100) % 100;
    int year = n / 10000;
    if (year < 1900) year += 1900;
    if (!InRange(month, 1, 12) || !InRange(day, 1, 31)) {
      Clear(s);
      return false;
    }
    s.day = static_cast<int16_t>(day);
    s.month = static_cast<int16_t>(month);
    s.year = static_cast<int16_t>(year);
    s.month_certain = true;
  } else if (k == 6 || k == 8) {
    // Remaining numbers of six or eight digits are read month first. 311299 gives month 31, which
    // passes because the 12 can be the month; Feed swaps the two at the end. Year 30 becomes 2030,
    // 31 becomes 1931.
    const int month = DigitsValue(w.substr(0, 2)), day = DigitsValue(w.substr(2, 2));
    int year = DigitsValue(w.substr(4));
    if (year <= 99) year += year < 31 ? 2000 : 1900;
    const bool valid = ((InRange(month, 1, 12) && InRange(day, 1, 31)) ||
                        (InRange(day, 1, 12) && InRange(month, 1, 31))) &&
                       InRange(year, 1500, 2200);
    if (!valid) {
      Clear(s);
      return false;
    }
    s.month = static_cast<int16_t>(month);
    s.day = static_cast<int16_t>(day);
    s.year = static_cast<int16_t>(year);
  } else {
    Clear(s);
    return false;
  }
  return true;
}

bool Feed(DatewordState& s, std::string_view word) {
  ShortString w = word.substr(0, std::min(word.size(), kDatewordMaxChars));
  if (!w.empty() && w.back() == '.') w.resize(w.size() - 1);
  if (!w.empty() && w.back() == ',') w.resize(w.size() - 1);
  for (size_t i = 0; i < w.size(); ++i) w[i] = Chr_Upper(w[i]);
  if (!w.empty()) ++s.words_since_part;
  if (s.part_seen) ++s.phrase_words;

  // Cutting the ordinal ending below shortens w but not v, so later tests take w.view() afresh.
  const std::string_view v = w.view();
  if (v == "OR" || v == "AND" || v == "TO" || v == "AM" || v == "PM" ||
      (v.size() >= 3 && v.size() <= 7 && (EndsWith(v, "AM") || EndsWith(v, "PM")))) {
    Clear(s);  // a time, or the words between two dates
    return false;
  }
  // 12TH becomes 12. The size limit leaves AUGUST whole, which also ends in ST.
  if ((w.size() == 3 || w.size() == 4) &&
      (EndsWith(v, "ND") || EndsWith(v, "RD") || EndsWith(v, "ST") || EndsWith(v, "TH")))
    w.resize(w.size() - 2);
  if (w.view() == "SEPT") w = "SEP";
  if (w.size() == 1 && std::string_view(":;[]()").find(w[0]) != std::string_view::npos) {
    Clear(s);
    return false;
  }

  if (AllDigits(w.view())) {
    if (!TakeNumber(s, w.view())) return false;
    s.part_seen = true;
    s.words_since_part = 0;
  } else if (w.size() > 2 && (w.view().find('-') != std::string_view::npos ||
                              w.view().find('/') != std::string_view::npos)) {
    return FeedSplit(s, w);
  } else if (const int m = MonthOf(w.view())) {
    if (s.day == 0) s.day = s.month;  // a number before the name was the day
    s.month = static_cast<int16_t>(m);
    s.part_seen = true;
    s.month_certain = true;
    s.words_since_part = 0;
  }

  if (s.part_seen && s.year != 0 && s.month != 0 && s.day != 0) {
    // Under day-month order an uncertain month is swapped: 3/12/99, held as month 3 and day 12,
    // becomes 3 December. In 3/13/99 the 13 cannot be a month, so nothing moves. A month above 12
    // is swapped under either order.
    if ((!s.month_certain && s.day <= 12 && Date_Order() == kDateOrderDmy) || s.month > 12) {
      std::swap(s.month, s.day);
    }
    s.normal_form = Dateword_Make_Normal_Form(s.year, s.month, s.day);
    s.date_words = std::max<int16_t>(s.phrase_words, 1);
    Clear(s);
    return true;
  }
  // Two other words may stand between date parts; the third drops the parts.
  if (s.words_since_part >= 3) Clear(s);
  return false;
}

}  // namespace

void Dateword_Load_Month_Names() {
  MonthTables& t = Tables();
  for (int m = 1; m <= 12; ++m) {
    t.long_names[m - 1] = UpperCut(Date_Month_Name(m), kMonthLongMax);
    t.short_names[m - 1] = UpperCut(Date_Month_Abbrev(m), kMonthShortMax);
  }
}

void Dateword_Reset() {
  DatewordState& s = St();
  Clear(s);
  s.split_depth = 0;
}

bool Dateword_Feed(std::string_view word) {
  DatewordState& s = St();
  s.split_depth = 0;
  return Feed(s, word);
}

ShortString Dateword_Normal_Form() { return St().normal_form; }
int16_t Dateword_Word_Count() { return St().date_words; }

bool Dateword_Has_Two_Separators(std::string_view word) {
  int n = 0;
  for (char c : word) n += (c == '-' || c == '/');
  return n >= 2;
}

// Zero padding makes text order follow date order for years 0 to 9999.
ShortString Dateword_Make_Normal_Form(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return ShortString(buf);
}

}  // namespace kelm
