// Private state of the update scan, shared by its source files.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>
#include <string_view>

#include "engine/core/config/format_registry.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/scan_work_file.h"

namespace kelm {

constexpr int kScanSkipKinds = 10;  // the kinds of ScanSkip

struct ScanState {
  int32_t counters[kScanKinds + 1] = {};
  int32_t last_tick[kScanKinds + 1] = {};
  bool force_progress = false;  // the final 'B' of every kind
  bool in_progress = false;
  TDocumentFormat format = 0;  // the current rule state
  uint16_t options = 0;
  ShortString ident;
  bool zip_automatic = false;
  // Whether the viewer module can be loaded: -1 until this scan first asks
  // (each look costs a load of the module).
  int8_t viewer_present = -1;
  bool trace = false;
  bool statics_on = true;
  ScanFilterHook filter = nullptr;
  uint32_t drives = 0;       // bit d: drive 'A' + d is wanted by the rules
  ShortString index_prefix;  // the index folder, upper case, ending in "\"
  // Shared by copies of the state: one scan work file per running scan.
  std::shared_ptr<ScanWorkFile> work;
  // Folders and files the walk left out, by kind (ScanSkip), and the report
  // line of the first one.
  int32_t skips[kScanSkipKinds] = {};
  ShortString first_skip;
  // The sources it could not read (their documents are kept), and the report
  // line of the first.
  int32_t unread_sources = 0;
  ShortString first_unread;
  // Whether the index held documents as the scan began: what could not be
  // read is then kept as indexed, else there is nothing of it to keep.
  bool index_held = false;
  // The folders (device, inode) of the walk under way, and how deep it is.
  std::set<std::pair<uint64_t, uint64_t>> walked;
  int walk_depth = 0;
  // What could not be read stays as indexed: folders (upper case, full,
  // ending in "\"), the mail systems by document-name letter ("*": all mail),
  // the items of the document-management system, and how many documents were
  // so kept.
  std::vector<ShortString> keep_folders;
  std::string keep_mail;
  bool keep_dms = false;
  int32_t kept_unread = 0;
  // The stored name of the last new document that detection found of no
  // format (reported "format not recognised").
  ShortString last_unrecognised;
};

// What the walk leaves out. Each gets one report line and is counted.
enum class ScanSkip {
  kLoop,              // a folder already walked (a link back into the walk)
  kTooDeep,           // deeper than a rule can reach
  kLongPath,          // path of 255 characters or more
  kUnreadableFile,    // a file a rule wants that this process may not read
  kUnreadableFolder,  // a folder that may not be listed
  kMissingRuleFolder,  // the fixed folder of a rule does not exist
  kNoMailFolder,       // KELM.MAL names mail, but no mail system listed a folder
  kNotIndexed,         // a document a rule takes that gives no text ("reason: name")
  kUnreadMailFolder,   // a mail folder that could not be listed whole
  kUnreadMailStore     // a mail store that could not be opened or read whole
};

void Scan_Report_Skip(ScanSkip kind, std::string_view what);
// A document a rule takes that gives no text: "Not indexed - reason: name".
void Scan_Report_Not_Indexed(std::string_view name, std::string_view reason);
// A file or folder whose path is 255 characters or more, when a rule wants it.
void Scan_Report_Long_Path(std::string_view folder, std::string_view name, bool is_folder);
void Scan_Clear_Skips();
// Whether the walk goes into a folder: false (with its report line) for a
// folder already walked in this walk or nested deeper than a rule reaches.
bool Scan_Enter_Folder(std::string_view folder);
// Error 750 for a rule whose path climbs with "..": true when one does.
bool Scan_Rules_Climb();
// One report line for each rule whose wildcard-free folder does not exist.
void Scan_Check_Rule_Folders();
// The totals of the scan's skips; when nothing was queued and the index is
// empty, a scan that left something out ends with an error naming it.
void Scan_End_Skips(bool nothing_found);
// Clears the bits of the documents under what could not be read, so that the
// update keeps them instead of removing them as gone.
void Scan_Keep_Unread();

ScanState& Scan_State();

// PRESORT of KELM.$$$: key word NAME, PATH or anything else (time stamps).
void Scan_Presort(std::string_view key_word, std::string_view reverse_word);

}  // namespace kelm
