// The index configuration: the file KELM.CFG of an index folder, the
// configuration TIndexConfig that reading it fills, and the rule table with
// its drive groups that holds the indexing rules.
//
// KELM.CFG is CR LF text, one setting or rule per line, read from the current
// folder. The first error of a read sets the error flag, after which the word
// splitter yields nothing, so the rest of the file is read but adds nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/config/format_registry.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr char kCfgFileName[] = "KELM.CFG";
constexpr char kCfgDefaultExternalModule[] = "KELMEX32.DLL";
constexpr int16_t kCfgMaxRules = 500;
constexpr int16_t kCfgMaxStatics = 25;
constexpr int16_t kRuleMaxLevels = 32;
constexpr size_t kRuleLevelMax = 40;
constexpr size_t kRuleExtMax = 15;
constexpr size_t kRuleIdentMax = 20;
constexpr int16_t kCfgDefaultWideWidth = 162;
constexpr int32_t kCfgDefaultZipMemberMb = 64;
constexpr int32_t kCfgDefaultZipContainerMb = 1024;
constexpr int kCfgFormatCodes = 72;

// Drive-group characters: "?" NETWORK, "@" HERE (the configuration folder,
// used only while reading), "A".."Z" the drives.
constexpr char kGroupNetwork = '?';
constexpr char kGroupHere = '@';
constexpr int kDriveGroups = 28;  // codes 63..90

// Option bits of a rule.
constexpr uint16_t kRuleVentura = 1;
constexpr uint16_t kRuleIdent = 2;
constexpr uint16_t kRuleFullRec = 4;
constexpr uint16_t kRuleHardSpaced = 8;
constexpr uint16_t kRuleDoubleSpaced = 16;
constexpr uint16_t kRuleWysiwyg = 32;
constexpr uint16_t kRuleWideLines = 64;
constexpr uint16_t kRuleOem = 128;
constexpr uint16_t kRuleHtml = 256;

constexpr int16_t kCfgLanguages = 7;
extern const char* const kCfgLanguageNames[kCfgLanguages];

struct TIndexRule {
  TDocumentFormat format = 0;      // 1 (ByPass): matching files are not indexed
  ShortString name_pattern;        // upper case, may hold "*" and "?"
  ShortString ext_pattern;         // at most 15
  ShortString ident;               // at most 20
  uint16_t options = 0;
  std::vector<ShortString> levels;  // from the group's root down; "." the root, "*", "**"
  // While in HERE: the group of a rule written with an absolute path (0: a
  // path under the configuration folder, which joins that folder's group).
  char home_group = 0;
  int16_t level_count() const { return static_cast<int16_t>(levels.size()); }
  bool operator==(const TIndexRule&) const = default;
};

struct TRuleDriveGroup {
  bool has_rules = false;
  int16_t first = 0;  // rule numbers, from 1
  int16_t last = 0;
  bool operator==(const TRuleDriveGroup&) const = default;
};

struct TIndexConfig {
  ShortString folder;     // the current folder at the read, upper case, no trailing "\"
  ShortString file_name;  // "KELM.CFG" once the file was opened
  bool file_read = false;
  int32_t lines_read = 0;  // lines of the file that are neither empty nor comments
  ShortString name;       // NAME, at most 40
  ShortString external_module{kCfgDefaultExternalModule};
  std::bitset<kCfgFormatCodes> formats;
  std::vector<ShortString> statics;  // upper case, each ending in "\"
  bool statics_configured = false;
  bool concurrent = false;
  bool date_recognition = false;
  bool number_recognition = false;
  bool summary_indexing = false;
  bool dot_handling = false;
  bool file_name_indexing = false;
  bool annotation_indexing = false;
  bool numbers_common = false;
  bool fuzzy_precompensation = false;
  bool images_with_docs = false;
  bool meta_titles = false;
  bool native_long_file_names = true;
  int16_t version = 0;
  int16_t latency = 0;  // minutes
  int16_t wide_width = kCfgDefaultWideWidth;
  // "ZIPLIMITS member container": how far archive members may expand, in MB.
  int32_t zip_member_mb = kCfgDefaultZipMemberMb;
  int32_t zip_container_mb = kCfgDefaultZipContainerMb;
  int16_t auto_index_backup = 0;
  int32_t close_index_docs = 0;
  int32_t close_index_words = 0;
  int32_t title_after = 0;
  ShortString title_contains;  // at most 100, upper case
  uint8_t title_signature[2] = {0, 0};
  ShortString front_page;
  ShortString annotation_drive;
  uint8_t language = 0;
  std::vector<TIndexRule> rules;  // rule n is rules[n - 1]
  std::array<TRuleDriveGroup, kDriveGroups> groups{};
  char current_group = kGroupHere;

  // Not reset by a read: they persist across reads.
  std::array<uint8_t, 256> char_class{};
  bool foreign_file_system = false;

  TIndexConfig();
  // Everything a read resets (not the character classes, not the foreign
  // file system); the rules are dropped.
  void Reset();
  int16_t rule_count() const { return static_cast<int16_t>(rules.size()); }
  TRuleDriveGroup& group(char c) { return groups[static_cast<unsigned char>(c) - 63]; }
  TRuleDriveGroup& current() { return group(current_group); }
  // Compares what a read fills (rules, groups and every setting).
  bool SameSettings(const TIndexConfig& o) const;
};

// The configuration of the current instance.
TIndexConfig& Cfg();

void Cfg_Read_File();
// Instance start: under a single-byte ANSI code page other than 1252 the
// classes of 128..255 become that code page's (its letters, digits and
// marks significant, the quotes 145 and 146 insignificant, the rest
// separators), where the load-time classes are those of the Western code
// page.
void Cfg_Init_Code_Page_Classes();
void Cfg_Write_File();
void Cfg_Free();
// One configuration line as the reader takes it; a rule line gives the new
// rule (not yet in the table).
std::optional<TIndexRule> Cfg_Parse_Line(std::string_view line);

void Cfg_Insert_Rule(int16_t position, TIndexRule rule);  // 0: the end of the current group
TIndexRule Cfg_Delete_Rule_Slot(int16_t number);          // in the current group
void Cfg_Free_Rule(int16_t number);
ShortString Cfg_Rule_Text(const TIndexRule& rule, bool for_file);
ShortString Cfg_Group_Root();
ShortString Cfg_Qualify_Path(std::string_view path);

// Significant and insignificant characters as the writer and CFG_Settings
// list them: codes 21..255 (..127 under a multi-byte language) other than
// the ASCII letters with that class, in code order.
ShortString Cfg_Class_Chars(uint8_t cls);
void Cfg_Apply_Significant(std::string_view chars);
void Cfg_Apply_Insignificant(std::string_view chars);

// The exports' work (their records are laid out beside the code).
void Cfg_Settings(unsigned char* record);
void Cfg_Formats(int16_t* count, unsigned char* entries);
ShortString Cfg_Database_Names(std::string_view paths);
ShortString Cfg_Display_Name(std::string_view folder);

}  // namespace kelm
