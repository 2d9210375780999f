/*
 * Reduces a word to a short code of its spelling, so that words spelt differently but said alike
 * can share one. The word is upper-cased and stripped to A..Z, its opening letters are rewritten,
 * each letter is coded by its neighbours, and last the runs of one code are collapsed. A separate
 * test, which does not use the key, tells whether a given initial could open a word that sounds
 * the same.
 */
#include "engine/retrieval/query/sound_keys.h"

#include <string>

#include "engine/core/code_pages/char_tables.h"

namespace kelm {

namespace {

bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }
bool In(char c, std::string_view set) { return c != ' ' && set.find(c) != std::string_view::npos; }

}  // namespace

ShortString Sound_Phonetic_Key(std::string_view word) {
  std::string w;
  for (size_t i = 0; i < word.size() && i < 20; ++i) {
    const char u = Chr_Upper(word[i]);
    if (u >= 'A' && u <= 'Z') w += u;
  }
  if (w.empty()) return {};
  // Initial exceptions, decided on the first two letters as they stood.
  const std::string w2 = w.substr(0, 2);
  if (w2 == "PN" || w2 == "AE" || w2 == "KN" || w2 == "GN" || w2 == "WR")
    w.erase(0, 1);
  else if (w[0] == 'X')
    w[0] = 'S';
  else if (w2 == "WH")
    w.erase(1, 1);
  else if (w2 == "AU")
    w.replace(0, 2, "O");
  // Padded so that the neighbours of the first and last letters are blanks.
  const std::string s = " " + w + "  ";
  std::string key;
  const size_t last = w.size();  // 1-based index of the last letter in s
  // One step adds at most two characters (X gives KS), so a key of 5 may still grow to 7; the
  // limit counts the key before its runs collapse.
  for (size_t i = 1; i <= last && key.size() <= 5; ++i) {
    const char c = s[i], p = s[i - 1], q = s[i + 1], r = s[i + 2];
    const bool first = i == 1;
    const std::string_view three(&s[i], 3);
    switch (c) {
      case 'A': case 'E': case 'I': case 'O': case 'U':
        if (first) key += c;
        break;
      case 'B':
        if (!(p == 'M' && i == last)) key += 'B';
        break;
      case 'C':
        // In SCE, SCI and SCY the S has already given the sound, and in CC the first C has.
        if (p == 'C' || (p == 'S' && In(q, "EIY"))) break;
        // An opening CH falls through to K, so CHORUS gives KRS; elsewhere CH gives X.
        if (!first && (three == "CIA" || q == 'H'))
          key += 'X';
        else if (In(q, "EIY"))
          key += 'S';
        else
          key += 'K';
        break;
      case 'D':
        key += (three == "DGE" || three == "DGY" || three == "DGI") ? 'J' : 'T';
        break;
      case 'G': {
        if (q == 'H' && !IsVowel(r)) break;
        if (q == 'N') break;
        const std::string_view around(&s[i - 1], 3);
        // The D before it has already given J for the group: EDGE gives EJ.
        if (around == "DGE" || around == "DGY" || around == "DGI") break;
        key += (In(q, "EGIY") || p == 'G') ? 'K' : 'J';
        break;
      }
      case 'H':
        // The letter before has already taken this H into account.
        if (In(p, "CSPTG")) break;
        if (IsVowel(q)) key += 'H';
        break;
      case 'K':
        // CK is coded once, by its C: BACK gives BK.
        if (p != 'C') key += 'K';
        break;
      case 'P':
        key += q == 'H' ? 'F' : 'P';
        break;
      case 'Q':
        key += 'K';
        break;
      case 'S':
        key += (q == 'H' || three == "SIO" || three == "SIA") ? 'X' : 'S';
        break;
      case 'T':
        if (three == "TIA" || three == "TIO")
          key += 'X';
        else if (q == 'H' && p != 'T')
          key += '0';
        else if (three != "TCH")
          key += 'T';
        break;
      case 'V':
        key += 'F';
        break;
      case 'W': case 'Y':
        if (IsVowel(q)) key += c;
        break;
      case 'X':
        key += "KS";
        break;
      case 'Z':
        key += 'S';
        break;
      default:  // F J L M N R
        key += c;
        break;
    }
  }
  // Skipped vowels do not part equal codes: PAPER is coded PPR and ends as PR.
  std::string out;
  for (char c : key)
    if (out.empty() || out.back() != c) out += c;
  return ShortString(out);
}

bool Sound_Same_Initial(std::string_view word, char c) {
  if (word.empty()) return false;
  const char f = Chr_Upper(word[0]);
  const std::string w2 = word.size() >= 2 ? std::string{f, Chr_Upper(word[1])} : std::string{f};
  if (c == f) return true;
  if (c == 'N' && (w2 == "GN" || w2 == "PN" || w2 == "KN")) return true;
  // The reverse of the line above: NIGHT may be sought under K, for KNIGHT.
  if (f == 'N' && (c == 'G' || c == 'P' || c == 'K')) return true;
  if (c == 'O' && w2 == "AU") return true;
  if (c == 'R' && w2 == "WR") return true;
  if (f == 'R' && c == 'W') return true;
  // Both letters must lie in one group: CAT and K share the first, CAT and D share none.
  for (std::string_view group : {"CXSKZTQ", "DJG", "VFP", "OA"})
    if (In(c, group) && In(f, group)) return true;
  return false;
}

}  // namespace kelm
