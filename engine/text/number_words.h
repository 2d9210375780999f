// The number recogniser: reads numbers written with digits and separators
// (1500, 1,500, 3.25, - 5) or English number words (TWENTY-FIVE, ONE HUNDRED
// AND FIVE) and gives the normal form "#" and a fixed-width decimal, so that
// text order is numeric order. The indexing run and the query tokenizer both
// feed words through Numword_Feed and take Numword_Normal_Form, so a number
// in a document and in a query meet under one key.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kNumwordWord = 0;   // a word of the text
constexpr int16_t kNumwordOther = 1;  // other text: it can only separate or end a number
constexpr int16_t kNumwordEnd = 3;    // any other mode ends the input
constexpr size_t kNumwordMaxChars = 12;
constexpr int kNumberWords = 32;
constexpr int kNumwordFirstMultiplier = 28;  // HUNDRED, THOUSAND, MILLION, BILLION
constexpr size_t kNumberFormMax = 20;

struct NumwordState {
  int16_t state = 0;  // 0 idle, 1 digits, 2 words
  long double value = 0;
  bool decimal = false;
  bool negative = false;
  bool previous_digit_word = false;
  bool previous_separator = false;
  ShortString normal_form;  // of the last number
};

void Numword_Reset();
// Feeds a word (mode 0) or other text (mode 1); any other mode ends the
// input. True when a number was completed and its normal form made by this call.
bool Numword_Feed(std::string_view word, int16_t mode);
// Makes the normal form of the number in progress (when there is one) and
// resets; true when there was one.
bool Numword_Emit_Normal_Form();
// The normal form of the last completed number.
ShortString Numword_Normal_Form();

bool Numword_All_Digits(std::string_view word);
// At least 3 characters whose first three are digits; when longer, the fourth
// is the decimal separator and the rest digits (a thousands group).
bool Numword_Is_Grouped_Number(std::string_view word);

// Fills the number-word table from the string resources. Runs by itself on
// first use; call again only at load time.
void Numword_Load_Number_Words();

// "#0000001500.000"; a negative value "#-" and (value + 1,000,000,000) in
// 000000000.000. At most 20 characters.
ShortString Numword_Make_Normal_Form(long double value);

}  // namespace kelm
