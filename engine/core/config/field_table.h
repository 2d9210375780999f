// Field definitions of an index: named stretches of a document that begin
// where one query matches and end where another does, kept in the text file
// KELM.FLD of the index folder (per field three lines: name, start query,
// end query; the writer adds an empty line after each).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kFieldNameMax = 20;
constexpr size_t kFieldQueryMax = 40;
constexpr char kFieldFileName[] = "KELM.FLD";

struct TFieldEntry {
  ShortString name;         // upper case; empty marks a removed entry
  ShortString start_query;  // at most 40
  ShortString end_query;    // at most 40
};

struct FieldState {
  bool table = false;               // the table has been taken
  std::vector<TFieldEntry> entries;  // entries 1..count
  ShortString file_name;            // a full path
};

// The field file name that loading tries first (the database folder's
// KELM.FLD, set at database open).
void Fld_Set_File_Name(std::string_view path);
void Fld_Load();
void Fld_Save();
void Fld_Free();
int16_t Fld_Count();

// For the query parser: the first field named exactly `name` (cut to 20).
bool Qry_Find_Field_Label(std::string_view name, ShortString* start_query, size_t start_max,
                          ShortString* end_query, size_t end_max);

// The exports' work.
void Fld_Get(int16_t number, char* name, char* start_query, char* end_query);
void Fld_Set(int32_t number, std::string_view name, std::string_view start_query, std::string_view end_query);
void Fld_Undo();

}  // namespace kelm
