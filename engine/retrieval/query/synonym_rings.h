// Synonym rings: the index's own synonyms, from the text file KELM.SYN (one
// word or phrase a line, an empty line between rings), held in memory,
// edited through the synonym exports and saved back. A query word marked for
// synonyms is matched against the ring words (a "*" in a ring word is a
// wildcard, a final "~" matches by stem, a final "-" is given but never
// matched) and widened by its ring's words and then by WordNet's.
//
// Positions: entry k (0-based, in the order entries were made) is at page
// k / 28 + 1 (low 16 bits) and slot k % 28 + 1 (high 16 bits); 0 is none.
// Each entry links to the previous word of its ring (a ring is closed: its
// first word's previous is its last) and to the first word of the ring made
// before its own (the ring link; 0 for the first ring).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kSynWordMax = 64;
constexpr int32_t kSynPerPage = 28;
constexpr size_t kSynMaxEntries = size_t{65535} * kSynPerPage;  // what a position can address
constexpr size_t kSynApiEntrySize = 72;  // char[64] blank-padded, int32 previous, int32 ring link
constexpr char kSynFileName[] = "KELM.SYN";

struct TSynEntry {
  std::string word;  // empty: deleted
  int32_t previous = 0;
  int32_t ring_link = 0;
};

struct SynringState {
  bool loaded = false;
  bool changed = false;
  ShortString path;  // the synonym file loaded or to write
  std::vector<TSynEntry> entries;
  int32_t latest = 0;  // head of the latest ring

  // The walk of the last lookup.
  bool phrase_hint = false;
  bool rings_on = false;
  std::string search;
  bool search_stemmed = false;
  size_t match = 0;  // entry index + 1 of the ring entry matched; 0 none
  size_t at = 0;     // entry index + 1 reached in its ring
  std::vector<bool> given;
  std::vector<std::string> wordnet;
  size_t wordnet_next = 0;
};
SynringState& Synring_State();

int32_t Syn_Position(size_t index);
// The entry index of a position; false when it names no entry.
bool Syn_Index(int32_t position, size_t& index);

// Loading and freeing: the synonym path of the options (Open_Database sets
// it to the index folder's KELM.SYN), else KELM.SYN along the search path.
void Synring_Load_File();
void Synring_Release();
// The index folder's KELM.SYN becomes the synonym path, and the rings are
// loaded (the open step of a database).
void Synring_Open_Database(std::string_view files_folder);

// Building a store from lines, as the loader reads them (also the fuzz
// target's way in).
class SynringLoader {
 public:
  explicit SynringLoader(SynringState& s) : s_(s) {}
  // False when the store is full (error 200 reported).
  bool Line(std::string_view line);
  void Finish();

 private:
  void CloseRing();
  SynringState& s_;
  int32_t first_ = 0, prev_ = 0;
  size_t ring_words_ = 0;
};
// The saved form: rings newest first, each its head then last to second.
std::vector<std::string> Synring_Save_Lines(const SynringState& s);

// The exports' work. Positions outside the store give error 2000.
int32_t Syn_Get_Head(ShortString& path);
void Syn_Get_Entry(int32_t position, uint8_t out[kSynApiEntrySize]);
void Syn_Replace_Word(int32_t position, std::string_view word);
void Syn_Delete_Entry(int32_t position);
void Syn_Add_Word_To_Ring(int32_t position, std::string_view word);
void Syn_Undo();
void Syn_Save();

// The synonym walk of a query word, under the find's switches for rings and
// WordNet. Syn_Lookup gives the first synonym (the matched ring word itself,
// or WordNet's first word when no ring matched) and sets the phrase hint;
// Syn_Next_Synonym gives the rest.
bool Syn_Lookup(std::string_view word, std::string& first);
bool Syn_Next_Synonym(std::string& next);
bool Syn_Phrase_Hint();
// The first ring entry (index) matching a search word at or after `from`.
bool Syn_Find_Ring(const SynringState& s, std::string_view word, size_t from, size_t& index,
                   bool* phrase_hint = nullptr);

}  // namespace kelm
