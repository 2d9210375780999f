/*
 * Pairs frequent index words with rare ones that look like misreadings of them, stores the pairs
 * as groups in a file, and later reads back the group of a given word. The build collects
 * candidates from the word tree, correlates them once as spelt and once reversed, then sorts the
 * pairs and writes them; once the error flag is up, the remaining stages are skipped. The reading
 * half loads the file whole and shares one cursor: a successful find rests it on the first variant
 * and each read moves it on, so a find must come before its variants are asked for.
 */
#include "engine/index/database/ocr_dictionary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/text/stemmer.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr size_t kTableMax = 1000000;
constexpr int32_t kCountMax = 65000;
constexpr int32_t kFrequentAbove = 10;  // a headword occurs more often
constexpr int32_t kRareBelow = 3;       // a variant less often
constexpr int kGroupPrefix = 3;
constexpr size_t kReadBuffer = 2048;
constexpr char kWorkFileName[] = "KELMOCR.$$$";

struct Word {
  std::string text;
  int32_t count = 0;
};

// Both the writer and Ocr_Find_Word choose the slot through this mapping, so a change here also
// makes existing files unreadable. 'H' gives 7; a first byte of 0xC9 gives 25, the slot of Z.
int Letter_Of(std::string_view word) {
  const char c = word.empty() ? 0 : word[0];
  return c >= 'A' && c <= 'Z' ? c - 'A' : kOcrLetterCount - 1;
}

std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// The words that may take part: longer than the minimum, at most 11
// characters, no digits, not common, and either rare or frequent. A table
// that fills raises the minimum and starts again.
std::vector<Word> Collect_Words(TVtreeHandle& words) {
  Msg_Blank_Lines(1);
  std::vector<Word> table;
  // At least 1, because the percentage below divides by it.
  const int32_t keys = std::max<int32_t>(1, Blk_Get_Key_Count(1));
  // Words must be longer than the minimum, so the first attempt takes 4 to 11 characters and each
  // overflow drops the shortest length still admitted.
  for (size_t minimum = 3;; ++minimum) {
    table.clear();
    bool full = false;
    int32_t walked = 0;
    int last_percent = -1;
    Vtree_Walk_Keys(words, ShortString("A"), [&](const ShortString& key, int32_t data, int32_t field) {
      // Widened to 64 bits, since a 32-bit product would overflow beyond some 21 million keys.
      const int percent = static_cast<int>(int64_t{++walked} * 100 / keys);
      if (percent != last_percent) {
        last_percent = percent;
        Msg_Send_Report("Scanning... " + std::to_string(percent) + "%");
      }
      const std::string_view w = key.view();
      const int32_t count = std::min<int32_t>(field + 1, kCountMax);
      if (w.size() <= minimum || w.size() > static_cast<size_t>(kOcrWordMax) || data == -1) return true;
      if (std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
      // A count from 4 to 9 is neither above kFrequentAbove nor below kRareBelow, so such a word
      // could never pair and would only fill the table.
      if (count >= 4 && count <= 9) return true;
      // Tested before the insertion: exactly kTableMax words still fit, and only one more ends the
      // walk and marks the table full.
      if (table.size() == kTableMax) {
        full = true;
        return false;
      }
      table.push_back({std::string(w), count});
      return true;
    });
    if (!full || Err_Flag()) break;
    if (minimum >= 7) Err_Report(kErrMemory, "Too many unique words for OCR processing");
  }
  Msg_Send_Report(std::to_string(table.size()) + " words considered.");
  return table;
}

// One pass over the table (sorted): the frequent and rare words of each group
// of equal first three characters are paired when their stems differ and
// they lie one edit apart (two for words of eight characters or more).
void Correlate(const std::vector<Word>& table, int pass, std::vector<std::pair<std::string, std::string>>& pairs) {
  Msg_Blank_Lines(1);
  const std::string label = "Pass " + std::to_string(pass) + "..... ";
  int last_percent = -1;
  // In pass 2 the table holds reversed words. They are turned back before stemming and storing, so
  // both passes deliver pairs in normal spelling.
  auto real = [&](const std::string& w) { return pass == 2 ? Reversed(w) : w; };
  for (size_t begin = 0; begin < table.size() && !Err_Flag();) {
    size_t end = begin + 1;
    const std::string_view head = std::string_view(table[begin].text).substr(0, kGroupPrefix);
    while (end < table.size() && std::string_view(table[end].text).substr(0, kGroupPrefix) == head) ++end;
    // Every pair of a group is tested once, which is quadratic in the group's size; the cheap
    // count test therefore comes before the distance and the stemming.
    for (size_t r = begin; r < end; ++r) {
      for (size_t s = r + 1; s < end; ++s) {
        const Word& a = table[r];
        const Word& b = table[s];
        const bool a_frequent = a.count > kFrequentAbove && b.count < kRareBelow;
        const bool b_frequent = b.count > kFrequentAbove && a.count < kRareBelow;
        if (!a_frequent && !b_frequent) continue;
        const int allowed = a.text.size() >= 8 ? 2 : 1;
        if (Ocr_Distance(a.text, b.text) > allowed) continue;
        const std::string ra = real(a.text), rb = real(b.text);
        // Words with one stem are forms of the same word, not misreadings. The stemmer strips
        // endings, so it needs the normal spelling.
        if (Stem_Strip_Suffix(ra).view() == Stem_Strip_Suffix(rb).view()) continue;
        if (a_frequent)
          pairs.emplace_back(ra, rb);
        else
          pairs.emplace_back(rb, ra);
      }
    }
    const int percent = static_cast<int>(end * 100 / table.size());
    if (percent != last_percent) {
      last_percent = percent;
      Msg_Send_Report(label + std::to_string(percent) + "%");
    }
    begin = end;
  }
  Msg_Send_Report(label + "100%");
}

// The length takes a single byte, so a string may have at most 255 characters; the longest one
// stored here is ">" plus 11.
void Put_String(std::string& out, std::string_view s) {
  out += static_cast<char>(s.size());
  out += s;
}

// The dictionary's bytes from the pairs (frequent, rare), sorted.
std::string Dictionary_Bytes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The offset table is reserved as zeros and filled in last, when the positions are known. Groups
  // therefore start at 104 or later, and 0 can stand for "no group".
  std::string out(kOcrHeaderBytes, '\0');
  int32_t offsets[kOcrLetterCount] = {};
  const std::string* previous_head = nullptr;
  const std::string* previous_variant = nullptr;
  for (const auto& [head, variant] : pairs) {
    if (!previous_head || head != *previous_head) {
      const int letter = Letter_Of(head);
      // Only the letter's first group is recorded. With ">HARBOUR" (9 bytes) and "HARBCUR" (8) at
      // 104, the next group starts at 121, and a search reaches it by reading on.
      if (offsets[letter] == 0) offsets[letter] = static_cast<int32_t>(out.size());
      Put_String(out, ">" + head);
      previous_head = &head;
      previous_variant = nullptr;
    }
    // A pair found in both passes appears twice, side by side after the sort, and is written once.
    // The new head above resets the comparison, so a variant shared by two heads is kept in both
    // groups.
    if (!previous_variant || variant != *previous_variant) Put_String(out, variant);
    previous_variant = &variant;
  }
  out += std::string(2, '\0');
  for (int i = 0; i < kOcrLetterCount; ++i) StoreLe32(reinterpret_cast<uint8_t*>(out.data()) + 4 * i, offsets[i]);
  return out;
}

// Written beside the index under the work file's name and then renamed, so
// that a run killed while writing leaves no half dictionary.
void Write_Dictionary(std::string_view folder, const std::string& bytes) {
  const std::string work = std::string(folder) + kWorkFileName;
  const std::string target = std::string(folder) + kOcrDictionaryFileName;
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kCreateAlways;
  size_t done = 0;
  // The first failing step ends the chain, and a short write counts as a failure. The target is
  // not touched before the rename, so an earlier failure leaves the former dictionary in place.
  if (f.Open(work, o) != 0 || f.Write(bytes.data(), bytes.size(), &done) != 0 || done != bytes.size() ||
      f.Flush() != 0 || f.Close() != 0 || plat::RenameFile(work, target, true) != 0) {
    f.Close();
    plat::DeleteFile(work);
    Err_Report(kErrWrite, std::string(kOcrDictionaryFileName));
  }
}

// The reader of the open index's dictionary.
struct OcrReader {
  bool present = false;
  std::string path;
  std::vector<uint8_t> bytes;  // the whole file: it is small beside the index
  int32_t offsets[kOcrLetterCount] = {};
  // Position of the next length byte in `bytes`. There is only one, so a new find abandons the
  // group being read.
  size_t at = 0;
};
OcrReader& Reader() { return State<OcrReader>(); }

// The next string; empty at the file's end (a length past it included).
std::string_view Read_String() {
  OcrReader& r = Reader();
  if (r.at >= r.bytes.size()) return {};
  const size_t n = r.bytes[r.at];
  // A length that runs past the end moves the cursor to the end, so every later read is empty too
  // and loops over damaged bytes finish.
  if (r.at + 1 + n > r.bytes.size()) {
    r.at = r.bytes.size();
    return {};
  }
  const std::string_view s(reinterpret_cast<const char*>(r.bytes.data()) + r.at + 1, n);
  r.at += 1 + n;
  return s;
}

}  // namespace

// Walks both words side by side, looking one character ahead to tell an extra character from a
// substitution. Only the first 20 characters count, and the walk stops at 3. The padding lets the
// look-ahead run past either word's end without leaving the strings.
int Ocr_Distance(std::string_view a, std::string_view b) {
  a = a.substr(0, 20);
  b = b.substr(0, 20);
  const bool a_shorter = a.size() <= b.size();
  std::string s(a_shorter ? a : b), l(a_shorter ? b : a);
  const size_t ls = s.size(), ll = l.size();
  // Past their ends the two never match: blanks against 0xFF bytes.
  s.append(64, ' ');
  l.append(64, '\xFF');
  enum Step { kMatch, kExtraInLong, kExtraInShort, kSubstitution };
  size_t i = 0, j = 0;
  int k = 0;
  Step last = kMatch;
  while ((i < ls || j < ll) && k < 3 && i + 1 < s.size() && j + 1 < l.size()) {
    if (s[i] == l[j]) {
      ++i, ++j;
      last = kMatch;
    } else if (s[i] == l[j + 1]) {
      ++j;
      // An extra character right after a substitution is free, which makes one character read as
      // two cost 1. MODERN against RNODERN: M and R differ (1), then O matches one place beyond N
      // at no cost, and the rest agrees.
      if (last != kSubstitution) ++k;
      last = kExtraInLong;
    } else if (s[i + 1] == l[j]) {
      ++i;
      ++k;
      last = kExtraInShort;
    } else {
      ++i, ++j;
      if (last != kExtraInLong) ++k;
      last = kSubstitution;
    }
  }
  return k;
}

void Ocr_Build_Dictionary(std::string_view folder, TVtreeHandle& words) {
  Clock_Delay_Ms(2000);
  Msg_Line("Performing Fuzzy precompensation for OCR scanning errors...");
  std::vector<Word> table = Collect_Words(words);
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!Err_Flag()) Correlate(table, 1, pairs);
  if (!Err_Flag()) {
    // Reversal makes the last three characters the group key, so a misreading near the start is
    // found as well: HARBOUR and HQRBOUR differ in their first three but share "RUO" reversed. The
    // sort is needed because Correlate expects equal prefixes side by side.
    for (Word& w : table) std::reverse(w.text.begin(), w.text.end());
    std::sort(table.begin(), table.end(), [](const Word& x, const Word& y) { return x.text < y.text; });
    Correlate(table, 2, pairs);
  }
  if (!Err_Flag()) {
    Msg_Blank_Lines(1);
    Msg_Line("Correlating results");
    // Cut before the sort, so pairs drop out from the end of pass 2 rather than by alphabet.
    if (pairs.size() > kTableMax / 2) pairs.resize(kTableMax / 2);  // as many as the table holds
    // The pairs are kept in memory rather than in a work file; their loading
    // still reports its progress.
    int last_percent = -1;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const int percent = static_cast<int>((i + 1) * 100 / pairs.size());
      if (percent == last_percent) continue;
      last_percent = percent;
      Msg_Send_Report("Correlating... " + std::to_string(percent) + "%");
    }
    std::sort(pairs.begin(), pairs.end());
    Msg_Send_Report("Correlated.... 100%");
    Msg_Line("Storing results");
    Write_Dictionary(folder, Dictionary_Bytes(pairs));
  }
  Msg_Blank_Lines(1);
  Msg_Line("Completed Fuzzy precompensation.");
}

void Ocr_Erase_Dictionary(std::string_view folder) {
  plat::DeleteFile(std::string(folder) + kOcrDictionaryFileName);
}

void Ocr_Open(std::string_view folder) {
  OcrReader& r = Reader();
  // The reset comes first, so every early return below leaves `present` false and finds answer
  // false.
  r = OcrReader{};
  r.path = std::string(folder) + kOcrDictionaryFileName;
  plat::File f;
  plat::FileOptions o;  // read, deny none
  int64_t size = 0;
  if (f.Open(r.path, o) != 0 || f.Size(&size) != 0 || size < kOcrHeaderBytes) return;
  r.bytes.resize(static_cast<size_t>(size));
  size_t got = 0;
  if (f.ReadAt(0, r.bytes.data(), r.bytes.size(), &got) != 0 || got != r.bytes.size()) {
    r.bytes.clear();
    return;
  }
  for (int i = 0; i < kOcrLetterCount; ++i) r.offsets[i] = LoadLeI32(r.bytes.data() + 4 * i);
  r.present = true;
}

void Ocr_Close() {
  const std::string path = Reader().path;
  Reader() = OcrReader{};
  Reader().path = path;
}

void Ocr_Reopen() {
  // Does nothing unless a dictionary is loaded, so a closed reader stays closed.
  OcrReader& r = Reader();
  if (!r.present) return;
  const std::string path = r.path;
  Ocr_Open(path.substr(0, path.size() - std::strlen(kOcrDictionaryFileName)));
}

bool Ocr_Find_Word(std::string_view word) {
  OcrReader& r = Reader();
  word = word.substr(0, 20);
  if (!r.present || word.empty()) return false;
  const int32_t offset = r.offsets[Letter_Of(word)];
  if (offset <= 0) return false;
  r.at = static_cast<size_t>(offset);
  // Groups ascend by headword, so the scan from the letter's first group can stop at the first
  // greater head: HARB ends at ">HARBOUR". The ">" also keeps variants from being taken for heads.
  const std::string target = ">" + std::string(word);
  for (;;) {
    const std::string_view s = Read_String();
    if (s.empty()) return false;
    if (s[0] != '>') continue;  // a variant of a group passed over
    if (s == target) return true;
    if (s > std::string_view(target)) return false;
  }
}

ShortString Ocr_Next_Variant() {
  // Reading the next group's head consumes it. Callers must stop at the first empty result, as a
  // further call would return variants of the following group.
  const std::string_view s = Read_String();
  if (s.empty() || s[0] == '>') return {};
  return ShortString(s);
}

}  // namespace kelm
