// TGoogleTranslator: a query typed in the common web-search manner (words,
// "+word", "-word", phrases in double quotes) into the engine's command query
// language. Words join with AND unless marked; a phrase becomes a group of
// adjacent words in parentheses; the engine's own operator words pass through.
// Its quirks are the specified behaviour: "-" and "+" never stay in a word
// ("e-mail" reads as "e NOT mail" joined to "email"), and a phrase always
// joins with AND.
#pragma once

#include <stdexcept>
#include <string>

namespace kelm {

// Raised for a query that would start with a join other than AND.
class TranslateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TGoogleTranslator {
 public:
  static std::string Translate(const std::string& query);
  // Position 0..15 in the operator table; -1 when the word is none.
  static int IndexOfOperator(const std::string& word);
  // Join mode: 0 AND, 1 NOT, 2 OR, 3 none.
  static void AppendJoin(std::string& output, const std::string& piece, int mode, bool outside_phrase);
};

}  // namespace kelm
