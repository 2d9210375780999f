#include "app/search/mail_locations.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <cstdlib>
#include <filesystem>

#include <QtGlobal>

#include "app/components/text_routines.h"
#include "app/program/program_resources.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/program/user_folders.h"
#include "app/search/config_code_page.h"
#include "platform/ini/profile.h"
#include "platform/mapi/mapi.h"
#include "platform/win/code_pages.h"

// The data resources live in this static library: their initialiser must be
// called, or the linker leaves it out.
static void InitProgramResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(program_resources);
    return true;
  }();
  (void)done;
}

namespace kelm {

namespace {

// The mail indexes' common words leave out the header names, so that
// "x IN from" and "x IN to" test the header paragraphs.
const std::vector<TIndexFile> kOutlookSeeds = {
    {"KELM.CFG", "KELM_CFG_OUTLOOK"}, {"KELM.MAL", "KELM_MAL_OUTLOOK"}, {"KELM.CWD", "KELM_CWD_MAIL", false}};
const std::vector<TIndexFile> kOutlookExpressSeeds = {{"KELM.CFG", "KELM_CFG_OUTLOOK_EXPRESS"},
                                                      {"KELM.MAL", "KELM_MAL_OUTLOOK_EXPRESS"},
                                                      {"KELM.CWD", "KELM_CWD_MAIL", false}};

// Settings names of where a store's mail is.
constexpr const char* kOutlookFilesValue = "OutlookStoreFiles";
constexpr const char* kOutlookExpressRootValue = "OutlookExpressStoreRoot";
constexpr const char* kMapiProfile = "KELMemail";

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A native path as the engine writes it in its files ("C:\home\...").
std::string WindowsForm(const std::string& native) {
  std::string w = "C:" + native;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

// Bounds of the walk that looks for mail.
constexpr int kFindDepth = 5;
constexpr int kFindFolders = 4000;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

TMailLocation TMailLocations::Found(const std::string& store, const std::string& under) {
  namespace fs = std::filesystem;
  TMailLocation found;
  std::string root = under;
  if (root.empty()) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return found;
    root = home;
  }
  const bool outlook = store == kOutlookStore;
  std::deque<std::pair<fs::path, int>> pending{{fs::path(root), 0}};
  int visited = 0;
  while (!pending.empty() && visited < kFindFolders) {
    const auto [folder, depth] = pending.front();
    pending.pop_front();
    ++visited;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    std::vector<fs::path> files, folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code type_ec;
      if (it->is_symlink(type_ec)) continue;  // no loops, no second visit
      if (it->is_directory(type_ec))
        folders.push_back(it->path());
      else if (it->is_regular_file(type_ec))
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : files) {
      const std::string lower = Lower(f.filename().string());
      if (outlook && (EndsWith(lower, ".pst") || EndsWith(lower, ".ost"))) found.files.push_back(f.string());
      if (!outlook && lower == "folders.dbx") {
        found.folder = folder.string();
        return found;
      }
    }
    if (depth + 1 <= kFindDepth)
      for (const fs::path& d : folders) pending.emplace_back(d, depth + 1);
  }
  return found;
}

bool SeedIndexFiles(const std::string& folder, const std::vector<TIndexFile>& table, bool& needs_building) {
  needs_building = false;
  bool ok = true;
  for (const TIndexFile& f : table) {
    const std::string path = folder + f.file;
    if (FileExists(path)) continue;
    if (f.needed_by_index) needs_building = true;
    // The configuration is written once, already in the user's code page.
    const int code_page = plat::AnsiCodePage();
    const bool config = std::string_view(f.file) == "KELM.CFG";
    if (!SaveResourceToFile(f.resource, path,
                            config ? [code_page](const std::string& t) { return ConfigForCodePage(t, code_page); }
                                   : std::function<std::string(const std::string&)>()))
      ok = false;
  }
  if (!needs_building) needs_building = !FileExists(folder + "KELM.IXC");
  return ok;
}

const std::vector<TIndexFile>& TMailLocations::Seeds(const std::string& store) {
  return store == kOutlookStore ? kOutlookSeeds : kOutlookExpressSeeds;
}

void TMailLocations::InitResources() { InitProgramResources(); }

TMailLocation TMailLocations::Stored(const std::string& store) {
  TMailLocation location;
  SettingsBatch batch;
  if (store == kOutlookStore) {
    const std::string files = ReadSettingString(kOutlookFilesValue, "");
    for (int i = 0;; ++i) {
      const std::string f = GetDelimitedField(i, files, '|');
      if (f.empty()) break;
      location.files.push_back(f);
    }
  } else {
    location.folder = ReadSettingString(kOutlookExpressRootValue, "");
  }
  return location;
}

namespace {

// "(missing)", "(cannot be read)" or nothing, for a file or folder of a store.
std::string StoreFileState(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) return " (missing)";
  if (access(path.c_str(), R_OK | (std::filesystem::is_directory(st) ? X_OK : 0)) != 0) return " (cannot be read)";
  return {};
}

}  // namespace

std::string TMailLocations::DescribeStoreOf(const std::string& location, const std::string& mail_folder) {
  const bool oe = StartsWithText(location, "OE5:");
  const TMailLocation kept = Stored(oe ? kOutlookExpressStore : kOutlookStore);
  if (oe) {
    if (kept.folder.empty()) return {};
    const std::filesystem::path root(kept.folder);
    const std::string root_state = StoreFileState(root);
    if (!root_state.empty() || mail_folder.empty()) return kept.folder + root_state;
    // The folder's message file: the store names it for the folder.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root, ec))
      if (SameText(e.path().filename().string(), mail_folder + ".dbx"))
        return e.path().string() + StoreFileState(e.path());
    return (root / (mail_folder + ".dbx")).string() + " (missing)";
  }
  if (kept.files.empty()) return {};
  std::string text;
  // The files that fail first: they are the ones to look for.
  for (const bool failing : {true, false}) {
    for (const std::string& f : kept.files) {
      const std::string state = StoreFileState(f);
      if (state.empty() == failing) continue;
      if (!text.empty()) text += ", ";
      text += f + state;
    }
    if (!text.empty()) break;
  }
  return text;
}

bool TMailLocations::Save(const std::string& store, const std::string& index_folder,
                          const TMailLocation& location) {
  // A line break in a name would add lines to the files written here.
  auto clean = [](const std::string& s) { return s.find_first_of("\r\n|") == std::string::npos; };
  const std::string mal = index_folder + "KELM.MAL";
  // A location chosen before the folder was seeded keeps the seed's folders.
  InitResources();
  if (!FileExists(mal) &&
      !SaveResourceToFile(store == kOutlookStore ? "KELM_MAL_OUTLOOK" : "KELM_MAL_OUTLOOK_EXPRESS", mal))
    return false;
  if (store == kOutlookStore) {
    std::string joined;
    for (const std::string& f : location.files) {
      if (!clean(f)) return false;
      if (!joined.empty()) joined += '|';
      joined += f;
    }
    {
      SettingsBatch batch;
      if (!WriteSettingString(kOutlookFilesValue, joined)) return false;
    }
    // The messaging layer's profile names the files; KELM.MAL names the profile.
    if (plat::mapi::WriteProfile(kMapiProfile, location.files, true) != 0) return false;
    return plat::ProfileWriteString(mal, "KELM MAPI", "Profile", kMapiProfile);
  }
  if (!clean(location.folder)) return false;
  {
    SettingsBatch batch;
    if (!WriteSettingString(kOutlookExpressRootValue, location.folder)) return false;
  }
  return plat::ProfileWriteString(mal, "KELM OUTLOOK EXPRESS 5", "Dir", WindowsForm(location.folder));
}

bool TMailLocations::SeedIndexFolder(const std::string& store, const std::string& folder, bool& needs_building) {
  InitResources();
  return SeedIndexFiles(folder, Seeds(store), needs_building);
}

}  // namespace kelm
