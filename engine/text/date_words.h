// The date recogniser: reads date phrases word by word (12 March 1999,
// March 12 1999, 3/12/99, 1999-03-12, 19990312, 12TH MARCH 99) and gives the
// normal form "yyyy-mm-dd". The indexing run stores dates under this form and
// the query tokenizer converts query dates to it, so both meet in the
// vocabulary: both feed their words through Dateword_Feed and take
// Dateword_Normal_Form.
//
// The state belongs to one word stream (a document being indexed, or one
// query's tokens) and lasts between calls until a reset.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kDatewordMaxChars = 20;
constexpr size_t kMonthLongMax = 15;
constexpr size_t kMonthShortMax = 3;

struct DatewordState {
  int16_t year = 0, month = 0, day = 0;  // 0 = not yet seen
  int16_t words_since_part = 0;          // words since the last date part
  int16_t phrase_words = 1;              // words in the current phrase
  bool part_seen = false;
  bool month_certain = false;  // given by name, or by an unambiguous form
  int16_t split_depth = 0;     // nesting of words split at "-" or "/"
  ShortString normal_form;     // of the last completed date
  int16_t date_words = 0;      // words the last completed date spanned
};

// Clears the date state (year, month, day 0; phrase words 1; flags no).
void Dateword_Reset();
// Feeds the next word; true when it completes a date, whose normal form and
// word count are then available.
bool Dateword_Feed(std::string_view word);
// The last completed date: "yyyy-mm-dd", and the words its phrase spanned
// (at least 1).
ShortString Dateword_Normal_Form();
int16_t Dateword_Word_Count();

// True when the word holds two or more "-" or "/".
bool Dateword_Has_Two_Separators(std::string_view word);

// Fills the locale's month tables (upper-cased long names cut to 15, short
// ones to 3). Runs by itself on first use; call again only at load time.
void Dateword_Load_Month_Names();

// The normal form of a date: 4-digit year, 2-digit month and day.
ShortString Dateword_Make_Normal_Form(int year, int month, int day);

}  // namespace kelm
