#include "engine/text/stemmer.h"

#include "engine/core/engine_settings.h"

namespace kelm {

namespace {

// Whether the last `n` characters of the word occur in the list text. The
// lists hold whole entries between blanks, so only an entry matches; in the
// one-letter lists "*" is an entry too (a wildcard word loses its mark).
bool EndingIn(const TStemWord& w, size_t n, std::string_view list) {
  if (w.text.size() < n) return false;
  return list.find(w.text.view().substr(w.text.size() - n)) != std::string_view::npos;
}

// Drops the last letter of a word ending in a doubled letter (RUNN -> RUN).
void Undouble(TStemWord& w) {
  const size_t n = w.text.size();
  if (n > 3 && w.text[n - 1] == w.text[n - 2]) Stem_Cut(w, 1);
}

void FullPass(TStemWord& w) {
  if (w.text.size() > 3 && w.text.back() == '~') Stem_Cut(w, 1);
  if (w.text.size() > 8) {
    if (EndingIn(w, 4, "ANCE ENCE MENT IFIC LESS ")) Stem_Cut(w, 4);
    else if (EndingIn(w, 4, "OLUT")) Stem_Cut(w, 2);
  }
  if (w.text.size() > 5 &&
      EndingIn(w, 3,
               "ILY IAL IRY ISE IZE IAN IAR ILE ART OUS ING ISH ISM EST ANT ARY ION IVE UAL "
               "ABL OLV IBL NES FUL QUE IST ANT ")) {
    // Not after "RI" (the two letters before the ending).
    const std::string_view before = w.text.view().substr(w.text.size() - 5, 2);
    if (before != "RI") Stem_Cut(w, 3);
  }
  if (w.text.size() > 4 && EndingIn(w, 2, "IT IV AT IC LY ER ED OR AL AR IA ID TH IZ"))
    Stem_Cut(w, 2);
  if (w.text.size() > 3 && EndingIn(w, 1, "*SYEI")) Stem_Cut(w, 1);
  Undouble(w);
}

void LightPass(TStemWord& w) {
  if (w.text.size() > 8 && EndingIn(w, 4, "INGS")) Stem_Cut(w, 4);
  else if (w.text.size() > 5 && EndingIn(w, 3, "IES IED ING ESS")) Stem_Cut(w, 3);
  else if (w.text.size() > 4 && EndingIn(w, 2, "ES ED YS")) Stem_Cut(w, 2);
  else if (w.text.size() > 3 && EndingIn(w, 1, "*SYE")) Stem_Cut(w, 1);
  Undouble(w);
}

}  // namespace

void Stem_Cut(TStemWord& w, size_t n) {
  w.text.resize(w.text.size() > n ? w.text.size() - n : 0);
  w.rule_applied = true;
}

ShortString Stem_Strip_Suffix_Mode(std::string_view word, int16_t mode) {
  TStemWord w;
  w.text = word.substr(0, std::min(word.size(), kStemMaxChars));
  switch (mode) {
    case kConflateLight:
      LightPass(w);
      break;
    case kConflatePlural:
      if (w.text.size() > 3 && w.text.back() == 'S') Stem_Cut(w, 1);
      break;
    default:
      // Each pass can expose a further ending; a word only shrinks, so this ends.
      do {
        w.rule_applied = false;
        FullPass(w);
      } while (w.rule_applied);
      break;
  }
  return w.text;
}

ShortString Stem_Strip_Suffix(std::string_view word) {
  return Stem_Strip_Suffix_Mode(word, Engine_Settings().conflation_mode);
}

}  // namespace kelm
