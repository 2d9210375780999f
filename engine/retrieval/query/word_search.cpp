/*
 * Steps through the open index's vocabulary one word per call, resuming from a state record the
 * caller keeps between calls. Both modes go through Seek, which walks the word tree from a given
 * key to the next one its test accepts. Prefix mode gives up once the word reached no longer
 * begins with the key, while sound-alike mode repeats the search for each initial letter that may
 * stand for the first sound.
 */
#include "engine/retrieval/query/word_search.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/input/line_layer.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/sound_keys.h"

namespace kelm {

namespace {

// Each string takes a length byte and 20 characters, so the first ends at 7 + 21 = 28, where the
// second begins, and the second at 49, the record's size.
constexpr size_t kLastWordAt = 7, kKeyAt = 28, kStringBytes = 21;

ShortString ReadString(const uint8_t* at) {
  const size_t n = at[0] > 20 ? 20 : at[0];
  return ShortString(std::string_view(reinterpret_cast<const char*>(at + 1), n));
}

void WriteString(const ShortString& s, uint8_t* at) {
  const size_t n = s.size() > 20 ? 20 : s.size();
  // Zeroing first leaves no old characters behind a shorter string: "CAT" is stored as 3, its
  // letters and 17 zero bytes.
  std::memset(at, 0, kStringBytes);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, s.view().data(), n);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The first key of the word tree from `from` on (past it with `after`) that
// `stop` accepts; the common-word book-keeping items (chr(1) keys) are passed
// over. The cursor is placed anew on each call: another find may have moved
// it since the last one.
template <class Stop>
bool Seek(const ShortString& from, bool after, Stop&& stop, ShortString& key, int32_t& data, int32_t& field) {
  bool found = false;
  Vtree_Walk_Keys(Qry_Word_Tree(), from, [&](const ShortString& k, int32_t d, int32_t f) {
    // Returning true carries the walk on. With `after`, only a key equal to `from` is skipped, so
    // if that word has left the tree the next one is still found.
    if ((k.size() > 0 && k[0] == '\1') || (after && k == from) || !stop(k)) return true;
    key = k;
    data = d;
    field = f;
    found = true;
    return false;
  });
  return found;
}

bool AnyKey(const ShortString&) { return true; }

int32_t CountOf(int32_t data, int32_t field) { return data == kChainCommonWord ? field : field + 1; }

}  // namespace

TWordSearchState Word_Search_Read_State(const uint8_t* b) {
  TWordSearchState s;
  std::memcpy(&s.started, b, 4);
  s.letter = b[4];
  s.move_on = b[5];
  s.position = b[6];
  s.last_word = ReadString(b + kLastWordAt);
  s.key = ReadString(b + kKeyAt);
  return s;
}

void Word_Search_Write_State(const TWordSearchState& s, uint8_t* b) {
  std::memcpy(b, &s.started, 4);
  b[4] = s.letter;
  b[5] = s.move_on;
  b[6] = s.position;
  WriteString(s.last_word, b + kLastWordAt);
  WriteString(s.key, b + kKeyAt);
}

ShortString Word_Search(std::string_view word, int16_t mode, int32_t& count, TWordSearchState& st) {
  count = 0;
  if (!Qry_Database_Open()) {
    Err_Raise(kErrNotice, "No database is currently selected");
    return {};
  }
  ShortString key(word);
  Line_Word_To_Key(key, kKeyMax);
  int32_t data = 0, field = 0;
  ShortString reached;
  if (mode == 0) {
    const bool found = st.started == 0 ? Seek(key, false, AnyKey, reached, data, field)
                                       : Seek(st.last_word, true, AnyKey, reached, data, field);
    // Set even when nothing is found; as the value is not 1, a later sound-alike call on the same
    // state starts its walk afresh.
    st.started = kWordSearchPrefixStarted;
    if (!found) return {};
    st.last_word = reached;
    if (!StartsWith(reached.view(), key.view())) return {};
    count = CountOf(data, field);
    return reached;
  }
  if (st.started != 1) {
    st.letter = 64;
    st.move_on = 1;
    st.position = 0;
    st.started = 1;
    st.key = Sound_Phonetic_Key(key.view());
  }
  const ShortString search = key;
  for (;;) {
    if (Err_Flag()) return {};
    if (st.move_on) {
      do {
        if (st.letter >= 'Z') {
          // Since move_on stays 1, further calls end here again with an empty word.
          st.letter = 'Z' + 1;  // past "Z": the walk is over
          return {};
        }
        ++st.letter;
      } while (!Sound_Same_Initial(search.view(), static_cast<char>(st.letter)));
      st.position = 1;
      st.move_on = 0;
    }
    const char letter = static_cast<char>(st.letter);
    // The next word of this letter that sounds like the search word, or the
    // first of another letter.
    auto sounds_alike = [&](const ShortString& k) {
      // Accepting a word of another letter stops the walk at the letter's end instead of reading
      // on through the vocabulary; the check after the search then moves on.
      return k.size() == 0 || k[0] != letter || Sound_Phonetic_Key(k.view()) == st.key;
    };
    const bool found = st.position
                           ? Seek(ShortString(std::string_view(&letter, 1)), false, sounds_alike, reached, data, field)
                           : Seek(st.last_word, true, sounds_alike, reached, data, field);
    st.position = 0;
    if (!found || Err_Flag() || reached.size() == 0 || reached[0] != letter) {
      st.move_on = 1;
      continue;
    }
    st.last_word = reached;
    count = CountOf(data, field);
    return reached;
  }
}

}  // namespace kelm
