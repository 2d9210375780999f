// The query tokenizer: cuts a query of the command language into at most 800
// tokens of at most 20 characters (upper-cased words with their wildcard,
// stem and synonym marks, quoted words, brackets, ".." and "...", proximity
// tokens such as /5/ and \2\), then, when the open index recognises dates and
// numbers, replaces date phrases and numbers by their quoted normal forms,
// the keys the indexer stores them under.
//
// The same tokenizer, without "%" as a word start, splits the texts of
// synonym rings, common-word files, hyper-strings and file names into words.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kQryMaxTokens = 800;
constexpr size_t kQryTokenChars = 20;

// One token: a length-prefixed text of at most 20 characters.
struct TQueryToken {
  uint8_t len = 0;
  char text[kQryTokenChars] = {};

  std::string_view view() const { return std::string_view(text, len); }
  operator std::string_view() const { return view(); }  // NOLINT
  void Assign(std::string_view s) {
    len = static_cast<uint8_t>(std::min(s.size(), kQryTokenChars));
    std::memcpy(text, s.data(), len);
  }
  friend bool operator==(const TQueryToken& a, std::string_view b) { return a.view() == b; }
};

// The tokens of one query. items[0] is token 1 of the parser's count.
struct TTokenArray {
  std::array<TQueryToken, kQryMaxTokens> items{};
  int16_t count = 0;

  // Token n, 1-based as the parser counts (1..count).
  const TQueryToken& Nth(int16_t n) const { return items[n - 1]; }
  TQueryToken& Nth(int16_t n) { return items[n - 1]; }
};

// Tokenizes a NUL-terminated text (nil gives no tokens). `allow_percent`:
// "%" may start a word (the query find; every other caller passes false).
// A 801st token raises error 312 and ends the tokenizing; the tokens so far
// remain.
void Qry_Tokenize(const char* text, int16_t& count, TTokenArray& tokens, bool allow_percent);
// The same for a text of known length (a length-prefixed text).
void Qry_Tokenize_String(std::string_view text, int16_t& count, TTokenArray& tokens,
                         bool allow_percent);

// Appends a token, cut to 20 characters, to `tokens`; at the 801st raises
// error 312 "Parameter Limit Exceeded - Please simplify" with the token as
// detail and appends nothing.
void Qry_Add_Token(TTokenArray& tokens, std::string_view token);

// Turns every tab of the text into a blank.
void Qry_Tabs_To_Blanks(ShortString& text);

// Token classes: which tokens are operators for the parser.
constexpr int16_t kTokenOpen = 0;        // "("
constexpr int16_t kTokenClose = 1;       // ")"
constexpr int16_t kTokenBoolean = 2;     // AND OR NOT XOR ... ..
constexpr int16_t kTokenParaNear = 3;    // backslash proximity
constexpr int16_t kTokenWordNear = 4;    // EXCEPT IN TO, slash proximity
constexpr int16_t kTokenLabel = 5;       // LABEL
constexpr int16_t kTokenWord = 6;        // anything else
constexpr int16_t kTokenAborted = 7;     // the abort flag is set
// The class of the first 20 characters of a token. A malformed proximity
// token raises error 315 or 316, which sets the abort flag: class 7.
int16_t Rlist_Token_Class(std::string_view token);

// Whether a token is a keyword by its English spelling or its string
// resource (compared exactly).
bool Qry_Is_Keyword(std::string_view token, std::string_view english, int32_t resource);

// The settings of the open index the tokenizer reads: the character classes
// (non-zero: a word character), the language, and the date and number
// recognition switches.
struct QryIndexText {
  const uint8_t* char_class;
  int16_t language;
  bool date_recognition;
  bool number_recognition;
};
QryIndexText Qry_Index_Text();

// An open index recognised dates and numbers as its header says, whatever the
// configuration read last; the index layer installs the routine that reads
// them (false: no index is open).
using QryOpenIndexRecognition = bool (*)(bool& dates, bool& numbers);
void Qry_Set_Open_Index_Recognition(QryOpenIndexRecognition read);

}  // namespace kelm
