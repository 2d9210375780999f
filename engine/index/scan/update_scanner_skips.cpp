// What the update scan leaves out: link loops, folders deeper than a rule
// reaches, over-long paths, files and folders this process may not read, and
// rule folders that do not exist. Each case is one report line and a count,
// so a run never ends with an empty index and no word about why.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/host_messages.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/index_rules.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/scan/update_scanner.h"
#include "engine/index/scan/update_scanner_state.h"
#include "platform/byte_order.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// The kinds that leave a source unread: its documents stay as indexed.
bool Unread(ScanSkip kind) {
  switch (kind) {
    case ScanSkip::kUnreadableFile:
    case ScanSkip::kUnreadableFolder:
    case ScanSkip::kMissingRuleFolder:
    case ScanSkip::kNoMailFolder:
    case ScanSkip::kUnreadMailFolder:
    case ScanSkip::kUnreadMailStore: return true;
    default: return false;
  }
}

const char* const kSkipLine[kScanSkipKinds] = {
    "Folder skipped - already scanned (a link leads back into the scan): ",
    "Folder skipped - nested more than 31 levels deep: ",
    "Skipped - path longer than 254 characters: ",
    "File skipped - no permission to read it: ",
    "Folder skipped - no permission to read it: ",
    "Rule folder not found: ",
    "E-Mail: no mail folder could be opened (a store missing or not readable, or its system not logged on): ",
    "Not indexed - ",
    "E-Mail folder not read whole - the indexed mail of its system is kept: ",
    "E-Mail store not read whole - its indexed mail is kept: ",
};
// The totals: what was left out, one and several, and why.
const char* const kSkipTotal[kScanSkipKinds][3] = {
    {" folder", " folders", " skipped - already scanned through a link"},
    {" folder", " folders", " skipped - nested more than 31 levels deep"},
    {" file or folder", " files or folders", " skipped - path longer than 254 characters"},
    {" file", " files", " skipped - no permission to read"},
    {" folder", " folders", " skipped - no permission to read"},
    {" rule folder", " rule folders", " not found"},
    {" mail configuration", " mail configurations", " without a folder that could be opened"},
    {" document", " documents", " not indexed - unreadable, unsupported, encrypted or empty"},
    {" mail folder", " mail folders", " not read whole"},
    {" mail store", " mail stores", " not read whole"},
};
static_assert(kRuleMaxLevels == 32, "the texts name the deepest folder a rule reaches");

// Levels of a folder as a rule counts them: the root "." and each folder
// below the drive (a UNC path's server and share are levels too).
int FolderLevels(std::string_view folder) {
  int levels = 1;
  size_t i = 0;
  bool first = true;
  while (i < folder.size()) {
    size_t end = folder.find('\\', i);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(i, end - i);
    const bool root = first && (part == "." || (part.size() == 2 && part[1] == ':'));
    if (!part.empty() && !root) ++levels;
    if (!part.empty()) first = false;
    i = end + 1;
  }
  return levels;
}

}  // namespace

void Scan_Report_Skip(ScanSkip kind, std::string_view what) {
  ScanState& s = Scan_State();
  const int k = static_cast<int>(kind);
  // Mail kept as indexed is said only of an index that holds some.
  const char* text = kSkipLine[k];
  if (!s.index_held && kind == ScanSkip::kUnreadMailFolder) text = "E-Mail folder not read whole: ";
  if (!s.index_held && kind == ScanSkip::kUnreadMailStore) text = "E-Mail store not read whole: ";
  const std::string line = text + std::string(what);
  if (s.first_skip.empty()) s.first_skip = ShortString(line);
  ++s.skips[k];
  if (Unread(kind)) {
    if (s.unread_sources++ == 0) s.first_unread = ShortString(line);
  }
  Scan_Report(line);
  if (kind == ScanSkip::kUnreadableFolder || kind == ScanSkip::kMissingRuleFolder) {
    ShortString folder = Str_Upper(Dos_FExpand(what).view());
    if (folder.empty() || folder.view().back() != '\\') folder = folder + "\\";
    s.keep_folders.push_back(folder);
  } else if (kind == ScanSkip::kUnreadableFile) {
    Scan_Keep_Document(what);
  }
}

bool Scan_Unread_Any() { return Scan_State().unread_sources > 0; }

void Scan_Report_Unread() {
  const ScanState& s = Scan_State();
  if (s.unread_sources == 0) return;
  uint8_t data[8] = {};
  data[0] = kScanSourcesNotRead;
  StoreLe32(data + 4, static_cast<uint32_t>(s.unread_sources));
  Msg_Send_Data('B', data, sizeof data);
  const std::string n = std::to_string(s.unread_sources);
  const bool one = s.unread_sources == 1;
  const std::string kept = !s.index_held ? " (nothing of it indexed): " : one ? ", its indexed documents kept: "
                                                                               : ", their indexed documents kept: ";
  Scan_Report("Not read whole - " + n + (one ? " source" : " sources") + kept + s.first_unread.str());
}

void Scan_Keep_Unread() {
  ScanState& s = Scan_State();
  if (s.keep_folders.empty() && s.keep_mail.empty() && !s.keep_dms) return;
  const bool all_mail = s.keep_mail.find('*') != std::string::npos;
  const int32_t records = Db_Record_Count();
  for (int32_t i = 1; i <= records && !Err_Flag(); ++i) {
    if (!Zud_Test_Doc_Bit(i)) continue;
    TDocumentRecord r;
    Db_Read_Doc_Record(r, i);
    if (Err_Flag() || r.Empty()) continue;
    const ShortString name = r.Name();
    bool keep = false;
    if (Path_Is_Dms_Item(name.view())) {
      keep = s.keep_dms;
    } else if (Doc_Is_Mail_Item(name.view())) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name.view()[0])));
      keep = all_mail || s.keep_mail.find(letter) != std::string::npos;
    } else if (!s.keep_folders.empty()) {
      const ShortString full = Str_Upper(Dos_FExpand(Path_Qualify_Document(name.view()).view()).view());
      for (const ShortString& f : s.keep_folders)
        if (full.view().substr(0, f.size()) == f.view()) {
          keep = true;
          break;
        }
    }
    if (!keep) continue;
    Zud_Clear_Doc_Bit(i);
    Scan_Count(kScanKept, 1);
    ++s.kept_unread;
  }
}

void Scan_Report_Not_Indexed(std::string_view name, std::string_view reason) {
  Scan_Report_Skip(ScanSkip::kNotIndexed, std::string(reason) + ": " + std::string(name));
}

void Scan_Clear_Skips() {
  ScanState& s = Scan_State();
  for (auto& n : s.skips) n = 0;
  s.first_skip.clear();
  s.unread_sources = 0;
  s.first_unread.clear();
  s.walked.clear();
  s.walk_depth = 0;
  s.keep_folders.clear();
  s.keep_mail.clear();
  s.keep_dms = false;
  s.kept_unread = 0;
}

void Scan_Report_Long_Path(std::string_view folder, std::string_view name, bool is_folder) {
  // The rules see the name cut to fit (a file keeps its extension), so a long
  // name in a folder on the way to a rule's area, which no rule wants, is not
  // reported; when even a cut name does not fit, it is.
  constexpr size_t kFits = 254;
  const ShortString ext = is_folder ? ShortString() : Path_Extension(name);
  const size_t tail = ext.empty() ? 0 : ext.size() + 1;
  if (folder.size() + tail + 1 <= kFits) {
    std::string stand_in(folder);
    stand_in += name.substr(0, kFits - folder.size() - tail);
    if (!ext.empty()) stand_in += "." + ext.str();
    const bool wanted = is_folder ? Rule_Folder_Wanted(stand_in) : Rule_Apply_To_File(stand_in) != kFmtByPass;
    if (!wanted) return;
  }
  Scan_Report_Skip(ScanSkip::kLongPath, std::string(folder) + std::string(name) + (is_folder ? "\\" : ""));
}

bool Scan_Enter_Folder(std::string_view folder) {
  ScanState& s = Scan_State();
  if (s.walk_depth == 0) s.walked.clear();  // a new walk
  if (FolderLevels(folder) > kRuleMaxLevels) {
    Scan_Report_Skip(ScanSkip::kTooDeep, folder);
    return false;
  }
  plat::FileInfo info;
  if (plat::GetFileInfo(folder, &info) != 0) return true;  // the listing will tell
  if (!s.walked.insert({info.device, info.inode}).second) {
    Scan_Report_Skip(ScanSkip::kLoop, folder);
    return false;
  }
  return true;
}

bool Scan_Rules_Climb() {
  const TIndexConfig& c = Cfg();
  for (const TIndexRule& r : c.rules)
    for (const auto& lv : r.levels)
      if (lv.view() == "..") {
        // Levels are matched by name, so ".." matches no folder: the rule
        // would index nothing without a word.
        const ShortString text = Cfg_Rule_Text(r, false);  // keyword in 16 characters, then the path
        Err_Report(kErrConfiguration,
                   "a rule path may not hold \"..\": " + Str_Trim(text.view().substr(std::min<size_t>(16, text.size()))).str());
        return true;
      }
  return false;
}

void Scan_Check_Rule_Folders() {
  TIndexConfig& c = Cfg();
  std::set<std::string> reported;
  // The drives, then NETWORK: an unmapped share gets its line too.
  for (const char d : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + kGroupNetwork) {
    const TRuleDriveGroup& g = c.group(d);
    if (!g.has_rules) continue;
    for (int16_t n = g.first; n <= g.last; ++n) {
      const TIndexRule& r = c.rules[n - 1];
      if (r.format == kFmtByPass) continue;
      std::string folder = d == kGroupNetwork ? std::string("\\\\") : std::string(1, d) + ":\\";
      for (const auto& lv : r.levels) {
        if (lv.view() == ".") continue;
        if (lv.view().find_first_of("*?") != std::string_view::npos) break;
        folder += lv.view();
        folder += '\\';
      }
      if (plat::DirectoryExists(folder) || !reported.insert(folder).second) continue;
      Scan_Report_Skip(ScanSkip::kMissingRuleFolder, folder);
    }
  }
}

void Scan_End_Skips(bool nothing_found) {
  const ScanState& s = Scan_State();
  bool any = false;
  for (int k = 0; k < kScanSkipKinds; ++k)
    if (s.skips[k] > 0) {
      Scan_Report(std::to_string(s.skips[k]) + kSkipTotal[k][s.skips[k] == 1 ? 0 : 1] + kSkipTotal[k][2]);
      any = true;
    }
  if (any && nothing_found && !Err_Flag()) Err_Report(kErrFailure, "Nothing could be indexed - " + s.first_skip.str());
}

}  // namespace kelm
