/*
 * Keeps a tree of named queries as one flat vector in Sct_State, where the order and level of the
 * entries give the nesting. SCT_Store_Load feeds the lines of a text file to SctLoader, and
 * Sct_Save_Lines writes the same keywords back. Callers exchange entries as fixed-size byte
 * records. Insert, replace and move load the tree if needed and change it in memory;
 * Sct_Close_And_Save writes it out, while Sct_Close drops the edits. Sct_Get_Api_Entry does not
 * load, so Sct_Open or an edit has to come first.
 */
#include "engine/retrieval/query/saved_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/database/database.h"

namespace kelm {

namespace {

// At most n characters, without trailing blanks (the file's lines are
// trimmed when read, so a text never ends in one).
ShortString Cut(std::string_view s, size_t n) { return ShortString(Str_Cut_Trailing(s, n)); }

// Caller text for a line of the file: no line breaks, trimmed, cut.
ShortString Clean(std::string_view s, size_t n) {
  return Cut(Str_Trim(Setting_Line_Text(s).view()).view(), n);
}

// A caller's field: up to a NUL or the field's width.
std::string_view Field(const uint8_t* p, size_t width) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string_view(c, strnlen(c, width));
}
// Writes no terminator and leaves the rest of the field alone; Sct_Get_Api_Entry has blanked the
// record before, and those blanks become the padding.
void Put_Field(uint8_t* p, std::string_view s, size_t width) { std::memcpy(p, s.data(), std::min(s.size(), width)); }

// The part after the first n characters, trimmed.
ShortString Rest(std::string_view line, size_t n) {
  return Str_Trim(n < line.size() ? line.substr(n) : std::string_view());
}


// Clamped while still 32 bits wide, so a large value cannot wrap when narrowed.
int16_t Clamp_Level(int32_t level) { return static_cast<int16_t>(std::clamp<int32_t>(level, 1, kSctLevelMax)); }

ShortString Date_Text(int32_t stamp) {
  const TDosDateTime t = Dos_Unpack_Time(stamp);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u", t.year % 10000u, t.month % 100u, t.day % 100u);
  return ShortString(buf);
}

void Set_Filter_Active(TDocFilter& f) {
  f.active = (!f.path_contains.empty() || !f.path_omits.empty() || !f.name_like.empty() ||
              !f.name_unlike.empty() || f.dated_after != 0 || f.dated_before != 0)
                 ? 1
                 : 0;
}

// low is 1 where n must name an entry, and 0 where 0 has a meaning of its own: the front for
// Sct_Insert_After, deletion for Sct_Move.
bool Check_Entry(int32_t n, int32_t low) {
  const int32_t count = static_cast<int32_t>(Sct_State().entries.size());
  if (n >= low && n <= count) return true;
  Err_Report(kErrFailure, "Invalid saved-query entry number");
  return false;
}

// The note lines and filter of a caller's record; false when all are empty.
bool Api_Info(const uint8_t* in, TSctInfo& info) {
  bool any = false;
  for (int k = 0; k < kSctNoteLines; ++k) {
    info.notes[k] = Cut(Setting_Line_Text(Str_Trim(Field(in + kSctApiNotes + k * kSctNoteMax, kSctNoteMax)).view()).view(), kSctNoteMax);
    any = any || !info.notes[k].empty();
  }
  Dfilter_Get_Block(in + kSctApiFilter, info.filter);
  // Blank padding, as SCT_Entry hands it out, is no pattern.
  for (ShortString* t : {&info.filter.path_contains, &info.filter.path_omits, &info.filter.name_like,
                         &info.filter.name_unlike})
    *t = Str_Trim(Setting_Line_Text(t->view()).view());
  Set_Filter_Active(info.filter);
  return any || info.filter.active;
}

void Api_Head(const uint8_t* in, TSctEntry& e) {
  e.title = Clean(Field(in + kSctApiTitle, kSctTitleMax), kSctTitleMax);
  e.query = Clean(Field(in + kSctApiQuery, kSctQueryMax), kSctQueryMax);
  e.ored = in[kSctApiOred] == 1;
  int16_t level = 0;
  // Copied bytewise because the caller's record need not be aligned for an int16_t. Zero becomes
  // level 1; two blanks read as 0x2020, that is 8224, and become level 6.
  std::memcpy(&level, in + kSctApiLevel, 2);
  e.level = Clamp_Level(level);
}

void Free_Tree() {
  SctState& s = Sct_State();
  s.entries.clear();
  s.entries.shrink_to_fit();
  s.loaded = false;
}

}  // namespace

SctState& Sct_State() { return State<SctState>(); }

void SctLoader::End() {
  // A Title line starts its entry at level 0 and a Level line gives 0 at the lowest, so a missing
  // and a too low level both become 1 here. in_entry_ guards back(), since the vector may be
  // empty.
  if (in_entry_ && entries_.back().level < 1) entries_.back().level = 1;
  in_entry_ = false;
}

// The last entry may have no closing line; without this call it could keep level 0.
void SctLoader::Finish() { End(); }

// Tells lines apart by their first four letters in upper case. Title is tested before in_entry_,
// so it starts a new entry even when the previous one was not ended.
void SctLoader::Line(std::string_view raw) {
  const ShortString trimmed = Str_Trim(raw);
  const std::string_view line = trimmed.view();
  if (line.empty() || line == "*") {
    End();
    return;
  }
  const ShortString upper = Str_Upper(line);
  const std::string_view key = upper.view().substr(0, 4);
  if (key == "TITL") {
    End();
    // When the tree is full the title is dropped and in_entry_ stays false, so the lines after it
    // cannot overwrite the last entry kept.
    if (entries_.size() >= static_cast<size_t>(kSctMaxEntries)) return;
    TSctEntry e;
    e.title = Cut(Rest(line, 5).view(), kSctTitleMax);
    e.level = 0;
    entries_.push_back(e);
    in_entry_ = true;
    notes_ = 0;
    return;
  }
  if (!in_entry_) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || entries_.size() >= static_cast<size_t>(kSctMaxEntries)) return;
    TSctEntry e;
    e.title = Cut(Str_Trim(line.substr(0, eq)).view(), kSctTitleMax);
    e.query = Cut(Str_Trim(line.substr(eq + 1)).view(), kSctQueryMax);
    entries_.push_back(e);
    return;
  }
  TSctEntry& e = entries_.back();
  const char sixth = upper.size() > 5 ? upper[5] : ' ';
  if (key == "LEVE") {
    const size_t blank = line.find(' ');
    int32_t level = 0;
    if (blank != std::string_view::npos) {
      const ShortString second = Str_Trim(line.substr(blank));
      const std::string_view w = second.view().substr(0, second.view().find(' '));
      // "Level 9" gives 6 and "Level -3" gives 0, which End raises to 1; a word that is no number
      // leaves the earlier level.
      if (Str_To_Int(w, level)) e.level = static_cast<int16_t>(std::clamp<int32_t>(level, 0, kSctLevelMax));
    }
  } else if (key == "QUER") {
    e.query = Cut(Rest(line, 6).view(), kSctQueryMax);
  } else if (key == "ORED") {
    e.ored = true;
  } else if (key == "INFO" || key == "PATH" || key == "NAME" || key == "DATE") {
    if (!e.has_info) {
      e.has_info = true;
      e.info = TSctInfo{};
    }
    TDocFilter& f = e.info.filter;
    if (key == "INFO") {
      // The five characters are the keyword and one separator, so further leading blanks belong to
      // the note. An empty Info line still uses up a slot, which keeps later notes in their
      // places.
      if (notes_ < kSctNoteLines) e.info.notes[notes_++] = Cut(line.size() > 5 ? line.substr(5) : "", kSctNoteMax);
      return;
    }
    struct Kind {
      const char* key;
      char sixth;
      size_t length;
      ShortString TDocFilter::*text;
    };
    // The sixth letter separates keywords that share their first four: PathContains has O,
    // PathOmits has M. length is the whole keyword, skipped to reach the pattern.
    static const Kind kinds[] = {{"PATH", 'O', 12, &TDocFilter::path_contains},
                                 {"PATH", 'M', 9, &TDocFilter::path_omits},
                                 {"NAME", 'I', 8, &TDocFilter::name_like},
                                 {"NAME", 'N', 10, &TDocFilter::name_unlike}};
    for (const Kind& k : kinds)
      if (key == k.key && sixth == k.sixth) {
        f.*k.text = Cut(Rest(upper.view(), k.length).view(), kFilterTextMax);
        f.active = 1;
      }
    if (key == "DATE" && (sixth == 'B' || sixth == 'A')) {
      const size_t length = sixth == 'B' ? 11 : 10;
      (sixth == 'B' ? f.dated_before : f.dated_after) = Def_Date_Value(Rest(line, length).view());
      f.active = 1;
    }
  }
}

// Writes what SctLoader::Line reads back. An info record gets its four Info lines even when some
// are empty, since the loader places notes by counting.
std::vector<std::string> Sct_Save_Lines(const std::vector<TSctEntry>& entries) {
  std::vector<std::string> out;
  for (const TSctEntry& e : entries) {
    out.push_back("Title " + e.title.str());
    out.push_back("Level " + std::to_string(e.level));
    out.push_back("Query " + e.query.str());
    if (e.ored) out.emplace_back("ORed");
    if (e.has_info) {
      for (const ShortString& note : e.info.notes) out.push_back("Info " + note.str());
      const TDocFilter& f = e.info.filter;
      if (f.active) {
        const std::pair<const char*, const ShortString*> texts[] = {{"PathContains ", &f.path_contains},
                                                                   {"PathOmits    ", &f.path_omits},
                                                                   {"NameLike     ", &f.name_like},
                                                                   {"NameUnlike   ", &f.name_unlike}};
        for (const auto& [keyword, text] : texts)
          if (!text->empty()) out.push_back(keyword + text->str());
        if (f.dated_before != 0) out.push_back("DatedBefore  " + Date_Text(f.dated_before).str());
        if (f.dated_after != 0) out.push_back("DatedAfter   " + Date_Text(f.dated_after).str());
      }
    }
    out.emplace_back();
  }
  return out;
}

void Sct_Clamp_Levels(std::vector<TSctEntry>& entries) {
  int16_t previous = 0;
  for (TSctEntry& e : entries) {
    // Compares with the level already limited, not the one the previous entry came with: 3, 4, 6,
    // 1 becomes 1, 2, 3, 1. As previous starts at 0, the first entry is held to 1.
    e.level = std::min<int16_t>(Clamp_Level(e.level), static_cast<int16_t>(previous + 1));
    previous = e.level;
  }
}

// k must be a valid index. With levels 1 2 3 2 1, k = 1 gives 2 and k = 0 gives 3; an entry
// without sub-entries gives k itself.
size_t Sct_Subtree_End(const std::vector<TSctEntry>& entries, size_t k) {
  size_t end = k;
  while (end + 1 < entries.size() && entries[end + 1].level > entries[k].level) ++end;
  return end;
}

void SCT_Store_Load() {
  SctState& s = Sct_State();
  if (s.loaded) return;
  s.entries.clear();
  // Set before the file is looked for, so a missing file leaves a loaded, empty tree that can be
  // edited and saved.
  s.loaded = true;
  ShortString path = s.file_name;
  if (path.empty()) {
    const ShortString index = Path_Index_Folder();
    const ShortString engine = Path_Engine_Folder();
    path = (index.empty() ? ShortString() : index) + kSctFileName;
    if (!Setting_File_Exists(path.view()) && !engine.empty() &&
        Setting_File_Exists((engine + kSctFileName).view()))
      path = engine + kSctFileName;
  }
  // Kept so that saving goes to the file chosen here, even if Sct_Set_File_Name is called in
  // between.
  s.path = Setting_Full_Path(path.view());
  if (!Setting_File_Exists(s.path.view())) return;  // no file: an empty tree
  SettingFileReader f;
  if (f.Open(s.path.view()) != 0) {
    Err_Report(kErrNotice, ShortString("Error opening ") + s.path.view());
    return;
  }
  SctLoader loader(s.entries);
  ShortString line;
  int err = 0;
  while (f.ReadLine(&line, &err)) loader.Line(line.view());
  loader.Finish();
  f.Close();
  if (err) Err_Report(kErrNotice, ShortString("Error opening ") + s.path.view());
}

void SCT_Store_Release() { Free_Tree(); }

int16_t Sct_Open() {
  SCT_Store_Load();
  return static_cast<int16_t>(Sct_State().entries.size());
}

void Sct_Set_File_Name(std::string_view name) { Sct_State().file_name = Str_Trim(name); }

void Sct_Get_Api_Entry(int32_t n, uint8_t out[kSctApiEntrySize]) {
  std::memset(out, ' ', kSctApiEntrySize);
  const SctState& s = Sct_State();
  if (n < 1 || n > static_cast<int32_t>(s.entries.size())) return;
  const TSctEntry& e = s.entries[n - 1];
  Put_Field(out + kSctApiTitle, e.title.view(), kSctTitleMax);
  Put_Field(out + kSctApiQuery, e.query.view(), kSctQueryMax);
  out[kSctApiOred] = e.ored ? 1 : 0;
  std::memcpy(out + kSctApiLevel, &e.level, 2);
  // Blanks in the two dates would read as numbers, so an entry without info gets zeros, meaning no
  // date.
  std::memset(out + kSctApiFilter + kFilterBlockDatedBefore, 0, 12);
  if (!e.has_info) return;
  for (int k = 0; k < kSctNoteLines; ++k)
    Put_Field(out + kSctApiNotes + k * kSctNoteMax, e.info.notes[k].view(), kSctNoteMax);
  Dfilter_Put_Block(e.info.filter, out + kSctApiFilter);
}

// n counts the entries that stay in front: 0 inserts at the head, and index n is the entry that
// will follow the new one.
void Sct_Insert_After(int32_t n, const uint8_t in[kSctApiEntrySize]) {
  SCT_Store_Load();
  if (!Check_Entry(n, 0)) return;
  SctState& s = Sct_State();
  if (s.entries.size() >= static_cast<size_t>(kSctMaxEntries)) {
    Err_Report(kErrNotice, "Too many concepts defined");
    return;
  }
  TSctEntry e;
  Api_Head(in, e);
  e.has_info = Api_Info(in, e.info);
  if (!e.has_info) e.info = TSctInfo{};
  // Placed before an entry, it takes that entry's level.
  if (static_cast<size_t>(n) < s.entries.size()) e.level = s.entries[n].level;
  s.entries.insert(s.entries.begin() + n, e);
}

void Sct_Replace(int32_t n, const uint8_t in[kSctApiEntrySize]) {
  SCT_Store_Load();
  if (!Check_Entry(n, 1)) return;
  TSctEntry& e = Sct_State().entries[n - 1];
  Api_Head(in, e);
  // Read into a local first: a record with neither notes nor filter leaves the entry the ones it
  // had, while title, query, ORed and level are already replaced.
  TSctInfo info;
  if (Api_Info(in, info)) {
    e.has_info = true;
    e.info = info;
  }
}

// Two entry numbers exchange the entries whole, levels included, while their sub-entries stay in
// place. With b = 0, entry a is deleted and its subtree moves up one level.
void Sct_Move(int32_t a, int32_t b) {
  SCT_Store_Load();
  if (!Check_Entry(a, 1) || !Check_Entry(b, 0)) return;
  std::vector<TSctEntry>& entries = Sct_State().entries;
  if (b != 0) {
    std::swap(entries[a - 1], entries[b - 1]);
    return;
  }
  // The subtree is measured from entry a's own level, so this comes before the erase. Since a is
  // 1-based, index a is the entry right after it.
  const size_t end = Sct_Subtree_End(entries, a - 1);
  for (size_t i = a; i <= end; ++i) entries[i].level = Clamp_Level(entries[i].level - 1);
  entries.erase(entries.begin() + (a - 1));
}

void Sct_Close_And_Save() {
  SctState& s = Sct_State();
  if (!s.loaded) return;
  // Inserts, replacements and exchanges may leave an entry more than one level deeper than its
  // predecessor; this closes such gaps before writing.
  Sct_Clamp_Levels(s.entries);
  if (Setting_File_Write(s.path.view(), Sct_Save_Lines(s.entries)) != 0)
    Err_Report(kErrNotice, ShortString("Error writing ") + s.path.view());
  Free_Tree();
}

void Sct_Close() { Free_Tree(); }

namespace {
// Closing a database frees the store of its saved queries.
const bool kDbStepRegistered = (Db_Steps().release_saved_queries = SCT_Store_Release, true);
}  // namespace

}  // namespace kelm
