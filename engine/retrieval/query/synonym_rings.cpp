/*
 * Keeps the synonym rings as one vector of entries linked by packed positions, and reads, edits,
 * saves and walks them. Loading passes each line to SynringLoader, which makes the entries and
 * closes a ring at a blank line. Edits relink or append entries but never remove one, so positions
 * already handed out keep their meaning until the next load; they also set the changed flag,
 * without which Syn_Save writes nothing. Syn_Lookup starts a walk and leaves its state in
 * SynringState, where Syn_Next_Synonym picks it up, so the lookup has to come first. Loading and
 * release are hooked into the database steps at start-up.
 */
#include "engine/retrieval/query/synonym_rings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/bridges/wordnet_bridge.h"
#include "engine/index/database/database.h"
#include "engine/retrieval/query/find_state.h"
#include "engine/text/query_tokenizer.h"
#include "engine/text/stemmer.h"

namespace kelm {

namespace {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Chr_Upper(c);
  return u;
}

// At most kSynWordMax characters and no blank at the end: the file's lines
// are trimmed when read, so a saved word reads back as itself.
std::string CutWord(std::string_view w) { return std::string(Str_Cut_Trailing(w, kSynWordMax)); }

// A word as the rings keep it: trimmed, at most 64 characters, no line
// breaks; in a double-byte language its tokens joined by single blanks.
std::string Normalise(std::string_view in) {
  // Trimming comes before the cut, so leading blanks do not use up the 64 characters.
  std::string w = CutWord(Str_Trim(Setting_Line_Text(in.substr(0, 255)).view()).view());
  if (!Lang_Is_Mbcs(Qry_Index_Text().language) || w.empty()) return w;
  static TTokenArray tokens;  // large: not on the stack
  int16_t count = 0;
  Qry_Tokenize_String(w, count, tokens, false);
  std::string joined;
  for (int16_t i = 1; i <= count; ++i) {
    if (!joined.empty()) joined += ' ';
    joined += tokens.Nth(i).view();
  }
  // The blanks put between tokens can make the word longer than it was, so it is cut a second
  // time.
  return CutWord(joined);
}

// The start and end parts of a word for matching.
struct Parts {
  // The text before and after the first "*": COLO*R gives COLO and R. Without a star the whole
  // word is the start.
  std::string start, end;
  bool star = false;
};

std::string KeepWordChars(std::string_view s) {
  const uint8_t* cls = Qry_Index_Text().char_class;
  std::string out;
  for (char c : s) {
    // The unsigned value is needed both to index the class table and to call isalnum, as a plain
    // char may be negative.
    const uint8_t b = static_cast<uint8_t>(c);
    if (c == ' ' || (cls && cls[b] != 0) || (!cls && std::isalnum(b))) out += Chr_Upper(c);
  }
  return out;
}

Parts Split(std::string_view word, bool stem_marked) {
  std::string w = Upper(word.substr(0, kSynWordMax));
  if (stem_marked && !w.empty() && w.back() == '~') w = Stem_Strip_Suffix(w).str();
  Parts p;
  // Noted before the trailing marks go: CAR* loses its star below, yet must still count as a
  // wildcard word with an empty end.
  p.star = w.find('*') != std::string::npos;
  while (!w.empty() && (w.back() == '!' || w.back() == '*' || w.back() == '~')) w.pop_back();
  const size_t star = w.find('*');
  p.start = KeepWordChars(std::string_view(w).substr(0, star));
  if (star != std::string::npos) p.end = KeepWordChars(std::string_view(w).substr(star + 1));
  return p;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Tries the stem first for a ring word ending in "~", then compares the parts. For COLO*R against
// COLOUR the search word is split to the ring's end length, COLOU and R, which begins with COLO
// and ends with R. COLR splits into COL and R, and COL is too short for COLO.
bool RingWordMatches(std::string_view ring, const Parts& search, std::string_view search_stem) {
  if (ring.empty() || ring.back() == '-') return false;
  if (ring.back() == '~' && Stem_Strip_Suffix(Upper(ring)) == search_stem) return true;
  const Parts r = Split(ring, true);
  if (search.start.size() < r.start.size()) return false;
  if (!r.star && !search.star) return search.start == r.start;
  std::string_view s_start = search.start, s_end = search.end;
  if (!search.star) {
    // The min keeps the split inside a search word shorter than the ring's end; the size test
    // below then refuses it.
    s_end = s_start.substr(s_start.size() - std::min(s_start.size(), r.end.size()));
    s_start = s_start.substr(0, s_start.size() - s_end.size());
  }
  return s_start.size() >= r.start.size() && s_end.size() >= r.end.size() && StartsWith(s_start, r.start) &&
         EndsWith(s_end, r.end);
}

// A ring word as a synonym: a final "-" only marks it as never matched.
std::string Given(std::string_view ring) {
  std::string w(ring);
  if (!w.empty() && w.back() == '-') w.pop_back();
  return w;
}

void MarkChanged() { Synring_State().changed = true; }

// An empty store, when none is loaded (edits before any file).
void EnsureStore() {
  SynringState& s = Synring_State();
  if (s.loaded) return;
  s = SynringState{};
  // Loaded here means that a store exists, not that a file was read; without it Syn_Get_Head would
  // give 0 and lookups would pass the rings by.
  s.loaded = true;
  ShortString path = Def_Options().synonym_file;
  if (path.empty()) path = Path_Index_Folder().empty() ? ShortString(kSynFileName) : Path_Index_Folder() + kSynFileName;
  s.path = Setting_Full_Path(path.view());
}

bool CheckedIndex(int32_t position, size_t& index) {
  if (Syn_Index(position, index)) return true;
  Err_Report(kErrFailure, "Invalid synonym position");
  return false;
}

}  // namespace

SynringState& Synring_State() { return State<SynringState>(); }

// Index 30 is page 2, slot 3, so its position is 2 + 3 * 65536 = 196610. Both halves count from 1,
// which leaves 0 free to mean none.
int32_t Syn_Position(size_t index) {
  const uint32_t page = static_cast<uint32_t>(index / kSynPerPage + 1);
  const uint32_t slot = static_cast<uint32_t>(index % kSynPerPage + 1);
  return static_cast<int32_t>(page | (slot << 16));
}

bool Syn_Index(int32_t position, size_t& index) {
  const uint32_t p = static_cast<uint32_t>(position);
  const uint32_t page = p & 0xffffu, slot = p >> 16;
  // Page 0 has to be refused before the subtraction below, where it would wrap round.
  if (page == 0 || slot < 1 || slot > static_cast<uint32_t>(kSynPerPage)) return false;
  index = size_t{page - 1} * kSynPerPage + (slot - 1);
  // The index is written even when it lies past the end, so callers must go by the result.
  return index < Synring_State().entries.size();
}

bool SynringLoader::Line(std::string_view raw) {
  const ShortString trimmed = Str_Trim(raw.substr(0, 255));
  if (trimmed.empty()) {
    CloseRing();
    return true;
  }
  const std::string word = Normalise(trimmed.view());
  // A line that normalises to nothing is passed over without ending the ring.
  if (word.empty()) return true;
  if (s_.entries.size() >= kSynMaxEntries) {
    Err_Report(kErrNotice, ShortString("Too many synonyms in ") + s_.path.view());
    return false;
  }
  const int32_t pos = Syn_Position(s_.entries.size());
  // The latest head moves only when a ring closes, so all words of this ring get the same link, to
  // the ring before. The first word's previous is still 0 here and is set by CloseRing.
  s_.entries.push_back(TSynEntry{word, prev_, s_.latest});
  if (first_ == 0) {
    first_ = pos;
    ring_words_ = 0;
  }
  ++ring_words_;
  prev_ = pos;
  return true;
}

void SynringLoader::CloseRing() {
  // No ring is open at leading or repeated blank lines, so they make no empty rings.
  if (first_ == 0) return;
  // The first word's previous is the ring's last word: the ring is closed.
  // The ring's words are the last ones made, so its first is found back by
  // counting from the end.
  s_.entries[s_.entries.size() - ring_words_].previous = prev_;
  // With A, B, C the previous links now run A to C, C to B and B to A, and the head is A.
  s_.latest = first_;
  first_ = prev_ = 0;
  ring_words_ = 0;
}

// The last ring need not be followed by a blank line; unclosed, it could not be reached from the
// latest head.
void SynringLoader::Finish() { CloseRing(); }

std::vector<std::string> Synring_Save_Lines(const SynringState& s) {
  std::vector<std::string> out;
  // The same arithmetic as Syn_Index, but checked against the store passed in and not the current
  // one.
  auto index_of = [&](int32_t pos, size_t& i) {
    const uint32_t p = static_cast<uint32_t>(pos);
    const uint32_t page = p & 0xffffu, slot = p >> 16;
    if (page == 0 || slot < 1 || slot > static_cast<uint32_t>(kSynPerPage)) return false;
    i = size_t{page - 1} * kSynPerPage + (slot - 1);
    return i < s.entries.size();
  };
  // Each entry is written at most once, whatever the links say.
  std::vector<bool> written(s.entries.size(), false);
  size_t head = 0;
  for (int32_t h = s.latest; index_of(h, head) && !written[head]; h = s.entries[head].ring_link) {
    size_t i = head;
    bool any = false;
    for (;;) {
      written[i] = true;
      if (!s.entries[i].word.empty()) {
        out.push_back(s.entries[i].word);
        any = true;
      }
      size_t next = 0;
      if (!index_of(s.entries[i].previous, next) || next == head || written[next]) break;
      i = next;
    }
    // The blank line that ends a ring; a ring with no words left writes nothing.
    if (any) out.emplace_back();
  }
  return out;
}

// The whole state goes, unsaved edits and the last walk included.
void Synring_Release() { Synring_State() = SynringState{}; }

void Synring_Load_File() {
  Synring_Release();
  ShortString path = Def_Options().synonym_file;
  if (path.empty() || !Setting_File_Exists(path.view())) {
    ShortString found;
    // With no file anywhere the store stays unloaded, as the release above left it.
    if (!Path_Search(kSynFileName, &found)) return;
    path = found;
  }
  SynringState& s = Synring_State();
  s.loaded = true;
  s.path = Setting_Full_Path(path.view());
  SettingFileReader f;
  if (f.Open(s.path.view()) != 0) {
    Err_Report(kErrRead, s.path.view());
    return;
  }
  SynringLoader loader(s);
  ShortString line;
  int err = 0;
  while (!Err_Flag() && f.ReadLine(&line, &err))
    if (!loader.Line(line.view())) break;
  // Also needed when the store filled up or an error stopped the reading: the ring in progress is
  // closed with the words it has.
  loader.Finish();
  f.Close();
  if (err) Err_Report(kErrRead, s.path.view());
}

void Synring_Open_Database(std::string_view files_folder) {
  // The name is appended as it is, so the folder must end with its separator.
  const ShortString syn = ShortString(files_folder) + kSynFileName;
  if (Path_File_Exists(syn.view())) Def_Options().synonym_file = syn;
  Synring_Load_File();
}

int32_t Syn_Get_Head(ShortString& path) {
  const SynringState& s = Synring_State();
  path = s.path;
  return s.loaded ? s.latest : 0;
}

void Syn_Get_Entry(int32_t position, uint8_t out[kSynApiEntrySize]) {
  // A refused position leaves all 72 bytes blank, the two link fields included.
  std::memset(out, ' ', kSynApiEntrySize);
  size_t i = 0;
  if (!CheckedIndex(position, i)) return;
  const TSynEntry& e = Synring_State().entries[i];
  std::memcpy(out, e.word.data(), std::min(e.word.size(), kSynWordMax));
  // A position on page 0 is none: 0 in both halves.
  const int32_t prev = (e.previous & 0xffff) ? e.previous : 0;
  const int32_t link = (e.ring_link & 0xffff) ? e.ring_link : 0;
  // Copied as bytes, since the caller's buffer need not be aligned for an int32.
  std::memcpy(out + 64, &prev, 4);
  std::memcpy(out + 68, &link, 4);
}

void Syn_Replace_Word(int32_t position, std::string_view word) {
  size_t i = 0;
  if (!CheckedIndex(position, i)) return;
  const std::string w = Normalise(word);
  if (w.empty()) return;  // an empty word would read back as a ring break
  Synring_State().entries[i].word = w;
  MarkChanged();
}

void Syn_Delete_Entry(int32_t p) {
  size_t i = 0;
  if (!CheckedIndex(p, i)) return;
  SynringState& s = Synring_State();
  TSynEntry& e = s.entries[i];
  // The entry itself stays, emptied, so that the positions of the others do not shift.
  e.word.clear();
  const bool alone = e.previous == p;
  const int32_t prev = e.previous, link = e.ring_link;
  // Links to this entry pass to its previous word, which becomes the head if this one was. If it
  // was alone, newer rings link past it to the older ring: with LONE between two rings, the newer
  // one then links to CAR.
  for (TSynEntry& o : s.entries) {
    if (&o == &e) continue;
    if (o.ring_link == p) o.ring_link = alone ? link : prev;
    if (o.previous == p) o.previous = prev;
  }
  if (s.latest == p) s.latest = alone ? link : prev;
  e.previous = p;  // out of every ring
  MarkChanged();
}

void Syn_Add_Word_To_Ring(int32_t position, std::string_view word) {
  EnsureStore();
  SynringState& s = Synring_State();
  size_t at = 0;
  if (position != 0 && !CheckedIndex(position, at)) return;
  const std::string w = Normalise(word);
  if (w.empty()) return;
  if (s.entries.size() >= kSynMaxEntries) {
    Err_Report(kErrNotice, ShortString("Too many synonyms in ") + s.path.view());
    return;
  }
  const int32_t pos = Syn_Position(s.entries.size());
  if (position == 0) {
    // A ring of one word: it is its own previous, and links to the ring that was latest until now.
    s.entries.push_back(TSynEntry{w, pos, s.latest});
    s.latest = pos;
  } else {
    // Right after the entry in the walk order: it takes over that entry's
    // previous, and becomes its previous.
    const TSynEntry old = s.entries[at];
    // The old entry is a copy because push_back may move the vector's storage. Adding AUTO at CAR,
    // whose previous is AUTOMOBILE, gives the walk CAR, AUTO, AUTOMOBILE.
    s.entries.push_back(TSynEntry{w, old.previous, old.ring_link});
    s.entries[at].previous = pos;
  }
  MarkChanged();
}

void Syn_Undo() {
  Synring_Load_File();
  Synring_State().changed = false;
}

void Syn_Save() {
  SynringState& s = Synring_State();
  if (!s.changed) return;
  if (Setting_File_Write(s.path.view(), Synring_Save_Lines(s)) != 0) {
    Err_Report(kErrNotice, ShortString("Error writing ") + s.path.view());
    return;
  }
  // Reached only after a successful write, so a failed save can be tried again.
  s.changed = false;
}

bool Syn_Find_Ring(const SynringState& s, std::string_view word, size_t from, size_t& index, bool* hint) {
  const bool stem_marked = !word.empty() && word.back() == '~';
  const Parts search = Split(word, stem_marked);
  const ShortString search_stem = Stem_Strip_Suffix(search.start);
  const std::string phrase_start = search.start + " ";
  for (size_t i = from; i < s.entries.size(); ++i) {
    const std::string& w = s.entries[i].word;
    if (w.empty()) continue;
    // Something must follow the blank, so CAR is hinted by CAR DEALER. Entries after a match are
    // not looked at, but Syn_Lookup sets the hint itself when it finds one.
    if (hint && w.size() > phrase_start.size() && StartsWith(Upper(w), phrase_start)) *hint = true;
    if (RingWordMatches(w, search, search_stem.view())) {
      index = i;
      return true;
    }
  }
  // The word without its "~" is tried only when the stem pass found nothing.
  if (stem_marked) return Syn_Find_Ring(s, word.substr(0, word.size() - 1), from, index, hint);
  return false;
}

bool Syn_Lookup(std::string_view word_in, std::string& first) {
  SynringState& s = Synring_State();
  const QryTermState& t = Qry_Term_State();
  const std::string word(word_in.substr(0, kSynWordMax));
  s.phrase_hint = false;
  s.search = word;
  s.match = s.at = 0;
  // One flag per entry, so the store must not grow between this call and the Syn_Next_Synonym
  // calls that follow.
  s.given.assign(s.entries.size(), false);
  s.wordnet.clear();
  s.wordnet_next = 0;
  s.rings_on = t.synonym_rings && s.loaded;
  bool found = false;
  size_t i = 0;
  if (s.rings_on && Syn_Find_Ring(s, word, 0, i, &s.phrase_hint)) {
    s.match = s.at = i + 1;
    s.given[i] = true;
    first = Given(s.entries[i].word);
    found = true;
  }
  if (t.wordnet) {
    std::string w = word;
    if (!w.empty() && w.back() == '~') w = Stem_Strip_Suffix(w).str();
    while (!w.empty() && (w.back() == '!' || w.back() == '*' || w.back() == '~')) w.pop_back();
    if (Wordnet_Find_Synonyms(w, s.wordnet)) {
      // When a ring matched, the WordNet words all wait until the rings are done; otherwise the
      // first is given now and the walk goes on from the second.
      if (!found) {
        first = s.wordnet.front();
        s.wordnet_next = 1;
        found = true;
      }
    } else {
      s.wordnet.clear();
    }
  }
  if (found) s.phrase_hint = true;
  return found;
}

bool Syn_Next_Synonym(std::string& next) {
  SynringState& s = Synring_State();
  while (s.match != 0) {
    size_t p = 0;
    // Follows the previous links until they come back to the matched entry: after CAR comes
    // AUTOMOBILE, whose previous is CAR again, and the ring is done. The flags mark entries, not
    // spellings, so a word held in two rings can be given twice.
    if (Syn_Index(s.entries[s.at - 1].previous, p) && p + 1 != s.match && !s.given[p]) {
      s.given[p] = true;
      s.at = p + 1;
      if (s.entries[p].word.empty()) continue;
      next = Given(s.entries[p].word);
      return true;
    }
    // The ring is done: the next matching entry not given yet, and its ring.
    size_t m = s.match;
    // Cleared first, so that the outer loop ends if no further entry matches. The old match is an
    // index + 1, which is just where the search has to go on.
    s.match = s.at = 0;
    while (Syn_Find_Ring(s, s.search, m, p)) {
      if (!s.given[p]) {
        s.given[p] = true;
        s.match = s.at = p + 1;
        next = Given(s.entries[p].word);
        return true;
      }
      m = p + 1;
    }
  }
  if (s.wordnet_next < s.wordnet.size()) {
    next = s.wordnet[s.wordnet_next++];
    return true;
  }
  return false;
}

bool Syn_Phrase_Hint() { return Synring_State().phrase_hint; }

namespace {
// A database brings its own KELM.SYN; closing it forgets the rings.
const bool kDbStepsRegistered = (Db_Steps().open_synonyms = Synring_Open_Database,
                                 Db_Steps().release_synonyms = Synring_Release, true);
}  // namespace

}  // namespace kelm
