/*
 * Translates a web-style query into the engine's command language in one pass over its characters.
 * Letters gather in word until a blank, line break or quote ends it, and AppendJoin then adds it
 * with the join that mode holds. A quoted phrase becomes a bracketed group whose words get no
 * joins.
 */
#include "app/components/query_translator.h"

#include "app/components/text_routines.h"

namespace kelm {

namespace {

constexpr const char* kOperators[16] = {"AND", "OR", "NOT", "XOR", "EXCEPT", "...", "..", "IN",
                                        "\\\\", "GE", "LE", "AFTER", "BEFORE", "TO", "\\\\", "/10/"};
// Indexed by mode: a plus or nothing gives 0, a minus gives 1, and kJoinNone adds no word.
constexpr const char* kJoins[4] = {"AND", "NOT", "OR", ""};
constexpr int kJoinNone = 3;
constexpr size_t kMaxWord = 255;

void AppendPiece(std::string& output, const std::string& piece) {
  if (!output.empty() && output.back() != ' ' && output.back() != '(') output += ' ';
  output += piece;
}

}  // namespace

int TGoogleTranslator::IndexOfOperator(const std::string& word) {
  for (int i = 0; i < 16; ++i)
    if (SameText(word, kOperators[i])) return i;
  return -1;
}

void TGoogleTranslator::AppendJoin(std::string& output, const std::string& piece, int mode, bool outside_phrase) {
  if (output.empty()) {
    if (mode != 0) {
      char text[80];
      std::snprintf(text, sizeof text, "Query cannot being with a %s operator", kJoins[mode & 3]);
      throw TranslateError(text);
    }
    output = piece;
    return;
  }
  if (outside_phrase && mode != kJoinNone)
    AppendPiece(output, std::string(kJoins[mode & 3]) + " " + piece);
  else
    AppendPiece(output, piece);
}

std::string TGoogleTranslator::Translate(const std::string& query) {
  const std::string text = Trim(query);
  std::string output, word;
  int mode = 0;
  bool in_phrase = false;
  // Runs one step past the text, so the last word is flushed as if a blank followed.
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? '\0' : text[i];
    if (!end && (c == '+' || c == '-')) {
      if (!in_phrase) mode = c == '+' ? 0 : 1;
      continue;
    }
    if (end || c == '\n' || c == '\r' || c == ' ' || c == '"') {
      if (IndexOfOperator(word) >= 0) {
        AppendPiece(output, in_phrase ? "\"" + word + "\"" : word);
        // The operator already joins, so "cat OR dog" does not become "cat OR AND dog".
        mode = kJoinNone;
      } else {
        if (!word.empty()) AppendJoin(output, word, mode, !in_phrase);
        mode = 0;
      }
      word.clear();
      if (c == '"') {
        if (!in_phrase) {
          // For example, cat "new york" becomes cat AND (new york ).
          AppendJoin(output, "(", mode, true);
          in_phrase = true;
        } else {
          AppendJoin(output, ")", kJoinNone, false);
          in_phrase = false;
        }
      }
      continue;
    }
    // Characters past the 255th are dropped.
    if (word.size() < kMaxWord) word += c;
  }
  return output;
}

}  // namespace kelm
