#include "engine/index/scan/ftp_scan.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/index_rules.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"
#include "engine/input/sources/ftp_documents.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr size_t kMaxFolders = 10000;  // a server that lists without end

// Rule lines and the paths tested against them both pass through here, so that they compare in one
// notation; server paths keep their slashes.
std::string Back_Slashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The site's rule lines replace the configuration's rules while it is walked.
class SiteRules {
 public:
  // The old rules are copied before the clearing below, and the destructor puts them back however
  // the walk ends. Lines that do not parse are passed over.
  explicit SiteRules(const FtpSite& site) : saved_rules_(Cfg().rules), saved_groups_(Cfg().groups), saved_group_(Cfg().current_group) {
    TIndexConfig& c = Cfg();
    c.rules.clear();
    c.groups = {};
    c.current_group = 'Z';
    for (const std::string& line : site.rules)
      if (auto rule = Cfg_Parse_Line(Back_Slashed(line))) Cfg_Insert_Rule(0, *rule);
  }
  ~SiteRules() {
    TIndexConfig& c = Cfg();
    c.rules = saved_rules_;
    c.groups = saved_groups_;
    c.current_group = saved_group_;
  }

 private:
  std::vector<TIndexRule> saved_rules_;
  std::array<TRuleDriveGroup, kDriveGroups> saved_groups_;
  char saved_group_;
};

void Scan_Site(int index, const FtpSite& site) {
  std::string root = site.root.str();
  // Folders begin with a slash themselves: root "/pub/" becomes "/pub", and with "/docs/" gives
  // "/pub/docs/".
  if (!root.empty() && root.back() == '/') root.pop_back();
  if (!Ftp_Connect_Site(site.server.view(), site.user.view(), site.password, site.port)) {
    Scan_Report("Failed to open ftp to " + site.server.str() + " " + Ftp_Last_Response());
    return;
  }
  Scan_Report("FTP  " + site.server.str());
  SiteRules rules(site);
  std::vector<std::string> stack{"/"};
  size_t walked = 0;
  ScanState& s = Scan_State();
  // Folders that fail to list count towards the limit too, so links that loop on the server cannot
  // keep the walk going.
  while (!stack.empty() && !Err_Flag() && walked++ < kMaxFolders) {
    std::string folder = stack.back();
    stack.pop_back();
    if (folder.back() != '/') folder += '/';
    std::vector<plat::FtpEntry> entries;
    if (!Ftp_List_Folder(root + folder, &entries)) {
      Scan_Report("Ftp Find first error = " + Ftp_Last_Response());
      // A failed listing costs only this folder; those on the stack are still tried.
      continue;
    }
    Scan_Count(kScanFolders, 1);
    int32_t counter = 0;
    for (const plat::FtpEntry& e : entries) {
      if (e.is_folder) {
        // Folders are tested with a closing slash but stacked without it; it is added when they
        // are popped. The last one pushed is walked first.
        if (Rule_Folder_Wanted(Back_Slashed(folder + e.name + "/"))) stack.push_back(folder + e.name);
        continue;
      }
      Scan_Count(kScanFound, 1);
      Msg_Send_Busy();
      std::string name = "ftp://" + site.name.str();
      // The prefix takes 6 characters, so at most 50 of the site name remain.
      if (name.size() > 56) name.resize(56);
      name += folder + e.name;
      if (name.size() > 255) continue;  // no document name can hold it
      TRuleApplied applied;
      TDocumentFormat format = Rule_Apply_To_File(Back_Slashed(folder + e.name), &applied);
      TDosSearchRec rec;
      rec.time = static_cast<int32_t>(plat::DosTimeFromUnix(static_cast<time_t>(e.write_time)));
      // Sizes beyond 32 bits are held at the maximum instead of turning negative.
      rec.size = static_cast<int32_t>(e.size > INT32_MAX ? INT32_MAX : e.size);
      rec.name = ShortString(e.name);
      // Names ending in .ZIP, in either case, are not downloaded here and keep the automatic
      // format.
      if (format == kFmtAutomatic && !Str_Upper(e.name).view().ends_with(".ZIP")) {
        // Goes in as the document name and is then used as the path of the downloaded copy, which
        // is removed as soon as its format is known.
        ShortString copy(name);
        if (Ftp_Download_Copy(copy, index, static_cast<uint32_t>(rec.time))) {
          format = Fmt_Detect(copy);
          Path_Temp_File_Remove(copy.view());
        } else {
          format = 1;
        }
        // Format 1 means the file is not queued; failed downloads and undetected formats end up
        // there.
        if (format == 0 || format == kFmtAutomatic) format = 1;
      }
      if (format == 1) continue;
      Scan_Set_Current(format, applied.open_options, applied.ident.view());
      ++counter;
      Scan_Add_Document(name, rec, name);
    }
    (void)s;
    Scan_Report_Summary("    " + folder, counter);
  }
}

}  // namespace

void Scan_Ftp_Sites() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  const ShortString file = folder + kFtpSiteFile;
  if (!Path_File_Exists(file.view())) return;
  // A flag left from earlier scanning would end the site loop before its first site.
  Err_Set_Flag(false);
  if (!Ftp_Bind_WinInet()) {
    Scan_Report("Could not load WININET.DLL - FTP entries not processed");
    return;
  }
  if (!Ftp_Read_Site_File(file.view())) {
    Scan_Report("KELM.FTP holds passwords and other users may read it - FTP entries not processed");
    return;
  }
  Ftp_Set_Scan_Running(true);
  // A copy of the list, walked until the sites are freed below.
  const std::vector<FtpSite> sites = Ftp_Sites();
  // Sites without rule lines are skipped but still use up their number, so a site's index follows
  // its place in the list.
  for (size_t i = 0; i < sites.size() && !Err_Flag(); ++i)
    if (!sites[i].rules.empty()) Scan_Site(static_cast<int>(i) + 1, sites[i]);
  Ftp_Set_Scan_Running(false);
  Ftp_Free_Sites();
}

}  // namespace kelm
