/*
 * Holds the field definitions in the instance's state and moves them between memory and a text
 * file. Loading picks a file, records its full path and fills the entries; saving writes to that
 * recorded path, so edits go back to the file that was read. The query lookup finds nothing until
 * the table flag is set, which a load that finds a file, Fld_Get, or Fld_Set with number 0 does.
 * Freeing clears the entries and the flag but keeps the path, so an undo can read the same file
 * again.
 */
#include "engine/core/config/field_table.h"

#include <cstdlib>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/drive_map.h"

namespace kelm {

namespace {

FieldState& St() { return State<FieldState>(); }

ShortString Cut(std::string_view s, size_t n) { return ShortString(s.substr(0, std::min(s.size(), n))); }

ShortString InFolder(std::string_view folder) {
  ShortString p(folder);
  if (!p.empty() && p.back() != '\\') p += '\\';
  p += kFieldFileName;
  return p;
}

// KELM.FLD in the current folder, the engine folder, then along PATH.
ShortString FindFieldFile() {
  if (Setting_File_Exists(kFieldFileName)) return Setting_Full_Path(kFieldFileName);
  const ShortString& home = Inst_Values().home_folder;
  if (!home.empty() && Setting_File_Exists(InFolder(home.view()).view())) return InFolder(home.view());
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // PATH is split at colons, and only absolute Unix folders are considered; one with no Windows
    // equivalent is skipped.
    if (dir.empty() || dir[0] != '/') continue;
    if (auto win = plat::NativeToWin(dir)) {
      const ShortString p = InFolder(*win);
      if (Setting_File_Exists(p.view())) return p;
    }
  }
  return ShortString();
}

// Caller text for the file: upper case, cut, and never a line end.
ShortString FieldText(std::string_view s, size_t max) {
  // The cut comes last, so the limit applies to the text as it will be stored.
  return Cut(Setting_Line_Text(Str_Upper(s).view()).view(), max);
}

}  // namespace

void Fld_Set_File_Name(std::string_view path) { St().file_name = path; }

int16_t Fld_Count() { return static_cast<int16_t>(St().entries.size()); }

void Fld_Load() {
  FieldState& st = St();
  ShortString name = st.file_name;
  if (name.empty() || !Setting_File_Exists(name.view())) {
    name = FindFieldFile();
    // Returning here leaves the entries and the flag as they were, since nothing has been cleared
    // yet.
    if (name.empty()) return;
  }
  st.table = true;
  st.entries.clear();
  st.file_name = Setting_Full_Path(name.view());
  SettingFileReader f;
  if (f.Open(st.file_name.view()) != 0) {
    Err_Report(kErrRead, st.file_name.view());
    return;
  }
  ShortString line;
  int err = 0;
  // Blank lines are skipped only where a name is expected; after a name, an empty line counts as
  // an empty query. If the text ends right after a name, the field is kept with empty queries, but
  // a read error drops the unfinished field.
  while (!Err_Flag()) {
    if (!f.ReadLine(&line, &err)) break;
    const ShortString n = Str_Upper(Str_Trim(line.view()).view());
    if (n.empty()) continue;
    TFieldEntry e;
    e.name = Cut(n.view(), kFieldNameMax);
    if (f.ReadLine(&line, &err)) e.start_query = Cut(line.view(), kFieldQueryMax);
    if (!err && f.ReadLine(&line, &err)) e.end_query = Cut(line.view(), kFieldQueryMax);
    if (err) break;
    st.entries.push_back(e);
  }
  if (err) Err_Report(kErrRead, st.file_name.view());
  f.Close();
}

void Fld_Save() {
  FieldState& st = St();
  // An index without a field file yet gets one in the current folder.
  if (st.file_name.empty()) st.file_name = Setting_Full_Path(kFieldFileName);
  std::vector<std::string> out;
  for (const auto& e : st.entries) {
    // An empty name line would be skipped on loading, and the start query would then be taken for
    // the name.
    if (e.name.empty()) continue;
    out.push_back(Setting_Line_Text(e.name.view()).str());
    out.push_back(Setting_Line_Text(e.start_query.view()).str());
    out.push_back(Setting_Line_Text(e.end_query.view()).str());
    out.push_back("");
  }
  if (Setting_File_Write(st.file_name.view(), out) != 0)
    Err_Report(kErrNotice, ShortString("Error writing ") + st.file_name.view());
}

void Fld_Free() {
  FieldState& st = St();
  st.table = false;
  st.entries.clear();
}

bool Qry_Find_Field_Label(std::string_view name, ShortString* start_query, size_t start_max, ShortString* end_query,
                          size_t end_max) {
  const FieldState& st = St();
  if (!st.table) return false;
  // Cut like the stored names, so a longer name can still match on its first 20 characters. Case
  // is not adjusted: stored names are upper case, and "subject" does not find SUBJECT.
  const ShortString n = Cut(name, kFieldNameMax);
  for (const auto& e : st.entries) {
    if (e.name != n) continue;
    if (start_query) *start_query = Cut(e.start_query.view(), start_max);
    if (end_query) *end_query = Cut(e.end_query.view(), end_max);
    return true;
  }
  return false;
}

void Fld_Get(int16_t number, char* name, char* start_query, char* end_query) {
  FieldState& st = St();
  st.table = true;
  if (name) name[0] = '\0';
  // Numbers start at 1. Outside the range only the name is emptied and the query buffers keep
  // their contents, so the empty name is the sign that there is no such field.
  if (number < 1 || number > Fld_Count()) return;
  const TFieldEntry& e = st.entries[number - 1];
  e.name.CopyTo(name, kFieldNameMax + 1);
  e.start_query.CopyTo(start_query, kFieldQueryMax + 1);
  e.end_query.CopyTo(end_query, kFieldQueryMax + 1);
}

void Fld_Set(int32_t number32, std::string_view name, std::string_view start_query, std::string_view end_query) {
  FieldState& st = St();
  // Only the low 16 bits count: 65537 addresses field 1, and 65535 becomes -1 and changes nothing.
  const int16_t number = static_cast<int16_t>(number32 & 0xFFFF);
  TFieldEntry e{FieldText(name, kFieldNameMax), FieldText(start_query, kFieldQueryMax),
                FieldText(end_query, kFieldQueryMax)};
  if (number == 0) {
    st.table = true;
    if (!e.name.empty()) st.entries.push_back(e);
  } else if (number >= 1 && number <= Fld_Count()) {
    // An empty name removes the field, and every later field moves down one number.
    if (e.name.empty()) st.entries.erase(st.entries.begin() + (number - 1));
    else st.entries[number - 1] = e;
  }
}

void Fld_Undo() {
  // Needed before loading, because a load that finds no file returns without clearing and the
  // edits would stay.
  Fld_Free();
  Fld_Load();
}

}  // namespace kelm
