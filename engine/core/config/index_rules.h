// Indexing rules: matching files and folders against the rules of the current
// drive group (the first matching rule wins), the engine's own files and
// folders that are never indexed, and the work of the rule exports.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/config/index_config.h"
#include "engine/core/strings/short_string.h"
#include "engine/shared/wildcard.h"

namespace kelm {

// Drives present at Open_Rules ("A".."Z").
struct RuleState {
  bool drive_present[26] = {};
};

// A path split for matching (the path splitter's words).
struct TRuleTarget {
  ShortString name;
  ShortString ext;
  std::vector<ShortString> levels;
};
// Makes the path relative to the current group's root and splits it; false
// (with error 312) when it has too many parts.
bool Rule_Make_Target(std::string_view path, TRuleTarget* target);
bool Rule_Match_Levels(const TRuleTarget& target, const TIndexRule& rule, size_t i, size_t j, bool full);

// The engine's own files: names beginning KELM, extensions EXE, COM, BAK,
// ANN, "~*.TMP", and paths ending in VU.LIB.
bool Rule_Is_Engine_File(const TRuleTarget& target, std::string_view path);

int16_t Rule_Find_For_File(std::string_view path);

// What a found rule tells document input about the file.
struct TRuleApplied {
  TDocumentFormat format = 0;  // the rule's own code
  uint16_t open_options = 0;
  ShortString ident;
};
// The format to index the file in: ByPass when no rule applies; CHM and ZIP
// are given as Automatic. `applied` (when given) receives the rule's values.
TDocumentFormat Rule_Apply_To_File(std::string_view path, TRuleApplied* applied = nullptr);

bool Rule_Folder_Has_Rules(std::string_view folder, int16_t* rule_number);
int16_t Rule_Folder_Rule_Index(std::string_view folder);
bool Rule_Folder_Wanted(std::string_view folder);  // folder ending in "\"
bool Rule_Is_Static_Path(std::string_view path);
bool Rule_Under_Rule_Root(std::string_view folder);

// The rule exports' work.
void Rule_Open();
void Rule_Close(bool save);
void Rule_Fetch_Areas(int16_t* count, int16_t* area, char* lines);
void Rule_Fetch_List(int16_t* count, char* lines);
void Rule_Create(std::string_view line);
void Rule_Find_Applicable(char* path, bool directory);
void Rule_Move(int16_t from, int16_t to);

constexpr size_t kRuleAreaLineWidth = 60;
constexpr size_t kRuleListLineWidth = 255;

}  // namespace kelm
