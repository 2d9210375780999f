/*
 * Turns digits and number words from a word stream into one text key per number. Feed upper-cases
 * the input, Classify tells digits, a table word and anything else apart, and Step works it into
 * the value in NumwordState, a machine with the states idle, digits and words. A number is
 * complete when something arrives that cannot continue it, so its key often appears on the call
 * for a later word, and the stream must be closed with kNumwordEnd or Numword_Emit_Normal_Form.
 * Call Numword_Reset before a new stream; the last key stays readable after it.
 */
#include "engine/text/number_words.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/locale_date.h"
#include "engine/core/strings/string_resources.h"

namespace kelm {

namespace {

struct NumberWord {
  ShortString text;
  int32_t value = 0;
};

// Resource numbers of the 32 words in table order: ZERO..TEN, ELEVEN..NINETEEN,
// TWENTY..NINETY, HUNDRED..BILLION.
constexpr int32_t kWordResources[kNumberWords] = {
    65205, 65206, 65207, 65208, 65209, 65210, 65211, 65212, 65213, 65214, 65215,
    65184, 65185, 65186, 65187, 65188, 65189, 65190, 65191, 65192,
    65193, 65194, 65195, 65196, 65197, 65198, 65199, 65168,
    65169, 65170, 65171, 65172};
// Runs parallel to kWordResources, and the order carries meaning: entries 0 to 9 are the digit
// words, and those from kNumwordFirstMultiplier (28) on multiply. Moving an entry means changing
// all of these together.
constexpr int32_t kWordValues[kNumberWords] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,   13,      14,        15,
    16, 17, 18, 19, 20, 30, 40, 50, 60, 70, 80, 90, 100, 1000, 1000000, 1000000000};
constexpr int kDigitWords = 10;
// Beyond this a value has no fixed-width form anyway; the bound keeps the
// text finite.
constexpr long double kValueLimit = 1e30L;

std::array<NumberWord, kNumberWords>& Table() {
  static std::array<NumberWord, kNumberWords> t;
  return t;
}

// Loads on first use. The loader writes through Table(), since calling Words() from it would
// re-enter the initialiser that is still running.
const std::array<NumberWord, kNumberWords>& Words() {
  static const bool loaded = (Numword_Load_Number_Words(), true);
  (void)loaded;
  return Table();
}

NumwordState& St() { return State<NumwordState>(); }

enum class Kind { kDigits, kNumberWord, kOther };

struct Word {
  Kind kind = Kind::kOther;
  std::string_view text;  // upper case
  long double value = 0;
  int digits = 0;  // digit characters of a digits word
  int entry = -1;  // of a number word
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: an optional "-", digits, an optional point and digits.
bool ParseDecimal(std::string_view s, long double& value, int& digits) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  // Digits after the point are added at a shrinking scale: 3.25 is 3, plus 2 times 0.1, plus 5
  // times 0.01. A second point, or no digit at all, fails and leaves value untouched.
  long double v = 0, scale = 1;
  bool point = false;
  digits = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !point) {
      point = true;
    } else if (IsDigit(s[i])) {
      ++digits;
      if (point) {
        scale /= 10;
        v += (s[i] - '0') * scale;
      } else {
        v = v * 10 + (s[i] - '0');
      }
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  value = neg ? -v : v;
  return true;
}

Word Classify(std::string_view upper, int16_t mode, ShortString& cleaned) {
  Word w;
  w.text = upper;
  if (mode != kNumwordWord) return w;
  bool digit = false, only = true;
  for (char c : upper) {
    if (IsDigit(c)) digit = true;
    else if (c != '+' && c != ',' && c != '-' && c != '.') only = false;
  }
  // With a comma as thousands separator, 1,500 is parsed as 1500. 1.2.3 passes this test too, but
  // ParseDecimal refuses its second point and it falls through to the word search.
  if (digit && only) {
    const char sep = Num_Format().thousands_separator;
    cleaned.clear();
    for (char c : upper)
      if (c != sep) cleaned += c;
    std::string_view v = cleaned.view();
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (ParseDecimal(v, w.value, w.digits)) {
      w.kind = Kind::kDigits;
      return w;
    }
  }
  const auto& words = Words();
  for (int e = 0; e < kNumberWords; ++e) {
    if (!words[e].text.empty() && upper == words[e].text.view()) {
      w.kind = Kind::kNumberWord;
      w.entry = e;
      w.value = words[e].value;
      return w;
    }
  }
  return w;
}

long double Clamp(long double v) {
  // Infinity goes to the upper limit, minus infinity and NaN to the lower.
  if (!std::isfinite(v)) return v > 0 ? kValueLimit : -kValueLimit;
  return std::fmax(-kValueLimit, std::fmin(kValueLimit, v));
}

// The part already a multiple of m stays; the rest is multiplied by m:
// ONE THOUSAND TWO HUNDRED is 1200, TWO HUNDRED THOUSAND 200000.
void Multiply(NumwordState& s, long double m) {
  // In ONE THOUSAND TWO HUNDRED, 1002 meets 100: 1000 is kept and the 2 becomes 200. Rounding
  // toward zero keeps this right below zero as well, so -5 MILLION is -5000000.
  const long double kept = std::trunc(s.value / m) * m;
  s.value = Clamp(kept + (s.value - kept) * m);
}

void Clear(NumwordState& s) {
  s.state = 0;
  s.value = 0;
  s.decimal = s.negative = false;
  s.previous_digit_word = s.previous_separator = false;
}

bool Emit(NumwordState& s) {
  if (s.state == 0) {
    Clear(s);
    return false;
  }
  long double v = s.value;
  // A digits word such as -5 brings its own sign; the test keeps it from being flipped back when a
  // separate "-" came first.
  if (s.negative && v > 0) v = -v;
  s.normal_form = Numword_Make_Normal_Form(v);
  Clear(s);
  return true;
}

bool IsSeparator(std::string_view t) { return t == " " || t == ","; }

bool Step(NumwordState& s, const Word& w) {
  bool emitted = false;
  const bool multiplier = w.kind == Kind::kNumberWord && w.entry >= kNumwordFirstMultiplier;
  const bool digit_word = w.kind == Kind::kNumberWord && w.entry < kDigitWords;
  // A word that ends a number is taken again in the idle state: two rounds at most.
  for (bool again = true; again;) {
    again = false;
    switch (s.state) {
      case 0:
        if (w.kind == Kind::kNumberWord) {
          s.state = 2;
          s.value = w.value;
        } else if (w.kind == Kind::kDigits) {
          s.state = 1;
          // After a lone point the digits are a fraction: "." and 5 give 5 / 10 = 0.5.
          s.value = s.decimal ? w.value / std::pow(10.0L, w.digits) : w.value;
        } else if (w.text == "-") {
          s.negative = true;
        } else if (w.text == "-.") {
          s.negative = s.decimal = true;
        } else if (w.text == ".") {
          s.decimal = true;
        } else {
          // Any other text, a blank included, cancels a waiting sign or point.
          s.negative = s.decimal = false;
        }
        break;
      case 1:
        if (multiplier) {
          Multiply(s, w.value);
        } else if (w.kind == Kind::kNumberWord) {
          emitted |= Emit(s);
          again = true;
        } else if (w.kind == Kind::kDigits) {
          // After a blank or comma, digits continue the number if they look like a thousands
          // group: 1 and 500 make 1500, while 1 and 5000 are two numbers.
          if (s.previous_separator && !Numword_Is_Grouped_Number(w.text)) {
            emitted |= Emit(s);
            again = true;
          } else if (s.decimal) {
            // The point came as text of its own: 3, then 25 with its two digits, gives 3 + 25 /
            // 100.
            s.value = Clamp(s.value + w.value / std::pow(10.0L, w.digits));
          } else {
            s.value = Clamp(s.value * 1000 + w.value);  // a thousands group
          }
        } else if (w.text == ".") {
          if (s.decimal) emitted |= Emit(s);
          else s.decimal = true;
        } else if (!IsSeparator(w.text)) {
          emitted |= Emit(s);
        }
        break;
      default:
        if (w.kind == Kind::kDigits) {
          emitted |= Emit(s);
          again = true;
        } else if (w.kind == Kind::kOther) {
          // These texts leave the number open: in ONE HUNDRED AND FIVE the 100 waits through AND
          // and becomes 105.
          if (!(w.text == "AND" || w.text == "," || w.text == "-" || w.text.empty()))
            emitted |= Emit(s);
        } else if (multiplier) {
          Multiply(s, w.value);
        } else if (digit_word && s.previous_digit_word) {
          s.value = Clamp(s.value * 10 + w.value);  // ONE TWO THREE is 123
        } else if (s.previous_digit_word) {
          // FIVE TWENTY is two numbers: the 5 is closed and TWENTY starts the next.
          emitted |= Emit(s);
          again = true;
        } else {
          s.value = Clamp(s.value + w.value);  // TWENTY FIVE is 25
        }
        break;
    }
  }
  // Set after the switch because Emit clears both flags, and a word that has just started a new
  // number must be remembered for the next call.
  s.previous_digit_word = digit_word;
  s.previous_separator = w.kind == Kind::kOther && IsSeparator(w.text);
  return emitted;
}

bool Feed(NumwordState& s, std::string_view word, int16_t mode) {
  if (mode != kNumwordWord && mode != kNumwordOther) return Emit(s);
  ShortString upper = word;
  for (size_t i = 0; i < upper.size(); ++i) upper[i] = Chr_Upper(upper[i]);
  ShortString cleaned;
  const Word w = Classify(upper.view(), mode, cleaned);
  // TWENTY-FIVE is its two words. A number such as -150000 is not split, or
  // it would lose its sign.
  if (mode == kNumwordWord && w.kind != Kind::kDigits && upper.size() > 5) {
    const size_t cut = upper.view().find('-');
    if (cut != std::string_view::npos) {
      const ShortString first = upper.view().substr(0, cut);
      const ShortString second = upper.view().substr(cut + 1);
      // A number the first part ends is kept: the second part may end none.
      const bool a = Feed(s, first.view(), mode);
      const bool b = Feed(s, second.view(), mode);
      return a || b;
    }
  }
  return Step(s, w);
}

}  // namespace

void Numword_Load_Number_Words() {
  auto& t = Table();
  for (int e = 0; e < kNumberWords; ++e) {
    ShortString text;
    const std::string_view r = Res_String(kWordResources[e]);
    for (size_t i = 0; i < r.size() && i < kNumwordMaxChars; ++i) text += Chr_Upper(r[i]);
    t[e].text = text;
    t[e].value = kWordValues[e];
  }
}

void Numword_Reset() { Clear(St()); }

bool Numword_Feed(std::string_view word, int16_t mode) { return Feed(St(), word, mode); }

bool Numword_Emit_Normal_Form() { return Emit(St()); }

ShortString Numword_Normal_Form() { return St().normal_form; }

bool Numword_All_Digits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!IsDigit(c)) return false;
  return true;
}

// With a point as decimal separator, 500 and 500.25 pass and 5000 does not. The size test comes
// first because it guards the three indexed characters.
bool Numword_Is_Grouped_Number(std::string_view word) {
  if (word.size() < 3 || !IsDigit(word[0]) || !IsDigit(word[1]) || !IsDigit(word[2]))
    return false;
  if (word.size() == 3) return true;
  if (word[3] != Num_Format().decimal_separator) return false;
  for (size_t i = 4; i < word.size(); ++i)
    if (!IsDigit(word[i])) return false;
  return true;
}

// Adding 1,000,000,000 makes the text of negative values sort as numbers: -10 gives 999999990.000,
// below the 999999991.000 of -9, and "-" sorts before the digits, so negatives come first. The
// fixed width holds for negatives above -1,000,000,000 and other values below 10,000,000,000;
// beyond that the text grows and is cut at kNumberFormMax.
ShortString Numword_Make_Normal_Form(long double value) {
  value = Clamp(value);
  char buf[80];
  if (value < 0) std::snprintf(buf, sizeof buf, "#-%013.3Lf", value + 1000000000.0L);
  else std::snprintf(buf, sizeof buf, "#%014.3Lf", value);
  const std::string_view v(buf);
  return ShortString(v.substr(0, std::min(v.size(), kNumberFormMax)));
}

}  // namespace kelm
