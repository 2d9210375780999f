// The saved-query tree: named queries ("concepts") kept in the text file
// KELM.SCT, read, edited through the saved-query exports and saved back.
//
// The tree is a sequence of entries in display order; an entry's sub-entries
// are the entries after it with a greater level, up to the next entry whose
// level is not greater. Levels run 1..6. An entry may carry four note lines
// and a document filter (its info record).
//
// KELM.SCT, lines trimmed before they are looked at:
//   Title <title>            starts an entry (any case; five characters cut)
//   Level <n>                above 6 is 6; an entry without one, or below 1, is 1
//   Query <query>
//   ORed                     the entry's query is ORed with its sub-entries'
//   Info <note>              up to four note lines
//   PathContains <patterns>  the filter (PathOmits, NameLike, NameUnlike too)
//   DatedBefore <yyyymmdd>   or yymmdd; DatedAfter likewise
//   (empty) or *             ends the entry
// Outside an entry, "title=query" is a one-line entry of level 1; other lines
// are remarks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/retrieval/query/result_filters.h"

namespace kelm {

constexpr size_t kSctTitleMax = 40;
constexpr size_t kSctQueryMax = 128;
constexpr size_t kSctNoteMax = 70;
constexpr int kSctNoteLines = 4;
constexpr int kSctLevelMax = 6;
constexpr int32_t kSctMaxEntries = 3192;
constexpr char kSctFileName[] = "KELM.SCT";

// TSctApiEntry, the record of the saved-query exports (864 bytes):
//     0 char[40]     title, blank-padded
//    40 char[128]    query
//   168 byte         ORed: 1 or 0
//   169 byte         reserved (blank)
//   170 int16        level
//   172 4 x char[70] note lines
//   452 412 bytes    the document filter in FileName_Filter's block form
// Texts from the caller are read up to a NUL or their field's width.
constexpr size_t kSctApiEntrySize = 864;
constexpr size_t kSctApiTitle = 0;
constexpr size_t kSctApiQuery = 40;
constexpr size_t kSctApiOred = 168;
constexpr size_t kSctApiReserved = 169;
constexpr size_t kSctApiLevel = 170;
constexpr size_t kSctApiNotes = 172;
constexpr size_t kSctApiFilter = 452;
static_assert(kSctApiNotes + kSctNoteLines * kSctNoteMax == kSctApiFilter);
static_assert(kSctApiFilter + kFilterBlockSize == kSctApiEntrySize);

struct TSctInfo {
  std::array<ShortString, kSctNoteLines> notes;
  TDocFilter filter;  // its active flag tells whether the entry has a filter
};

struct TSctEntry {
  ShortString title;
  ShortString query;
  bool ored = false;
  int16_t level = 1;
  bool has_info = false;
  TSctInfo info;
};

struct SctState {
  bool loaded = false;
  ShortString file_name;  // set by SCT_Set_File_Name: the file of the next load
  ShortString path;       // the file the tree was loaded from, or will be written to
  std::vector<TSctEntry> entries;
};
SctState& Sct_State();

// Building a tree from lines, as the loader reads them (also the fuzz
// target's way in).
class SctLoader {
 public:
  explicit SctLoader(std::vector<TSctEntry>& entries) : entries_(entries) {}
  void Line(std::string_view line);
  void Finish();

 private:
  void End();
  std::vector<TSctEntry>& entries_;
  bool in_entry_ = false;
  int notes_ = 0;
};
// The saved form, entry after entry, each ended by an empty line.
std::vector<std::string> Sct_Save_Lines(const std::vector<TSctEntry>& entries);
// Limits each level to one more than the level before it (the first to 1).
void Sct_Clamp_Levels(std::vector<TSctEntry>& entries);

// Loading (when not loaded) and freeing. The file: the name set by
// SCT_Set_File_Name, else KELM.SCT of the open index's folder, else that of
// the engine folder when it exists.
void SCT_Store_Load();
void SCT_Store_Release();

// 0-based index of the last entry of entry k's subtree.
size_t Sct_Subtree_End(const std::vector<TSctEntry>& entries, size_t k);

// The exports' work. Entry numbers are 1-based; numbers outside the tree
// give error 2000 (the insert position may be 0..count).
int16_t Sct_Open();
void Sct_Set_File_Name(std::string_view name);
void Sct_Get_Api_Entry(int32_t n, uint8_t out[kSctApiEntrySize]);
void Sct_Insert_After(int32_t n, const uint8_t in[kSctApiEntrySize]);
void Sct_Replace(int32_t n, const uint8_t in[kSctApiEntrySize]);
void Sct_Move(int32_t a, int32_t b);
void Sct_Close_And_Save();
void Sct_Close();

}  // namespace kelm
