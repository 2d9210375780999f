#include "app/search/mail_locations.h"

#include <unistd.h>

#include <QtGlobal>

#include "app/program/program_resources.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/program/user_folders.h"
#include "platform/ini/profile.h"
#include "platform/mapi/mapi.h"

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

}  // namespace

bool SeedIndexFiles(const std::string& folder, const std::vector<TIndexFile>& table, bool& needs_building) {
  needs_building = false;
  bool ok = true;
  for (const TIndexFile& f : table) {
    const std::string path = folder + f.file;
    if (FileExists(path)) continue;
    if (f.needed_by_index) needs_building = true;
    if (!SaveResourceToFile(f.resource, path)) ok = false;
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
