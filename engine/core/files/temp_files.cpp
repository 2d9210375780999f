#include "engine/core/files/temp_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "engine/core/files/paths.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/private_folder.h"

namespace kelm {

namespace {

constexpr unsigned kNameSpace = 0x10000;

std::mutex g_mu;
std::set<std::string> g_given;  // names given out and not removed yet

std::string MakePrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A folder of this process: what a killed process left goes with the next one.
  return plat::MakeProcessFolder(base + "/kelm-" + std::to_string(::geteuid()));
}

std::string SwapOrPrivateWin() {
  const ShortString swap = Path_Swap_Folder();
  if (!swap.empty() && swap.view() != Path_Current_Dir().view()) return swap.str();
  const std::string native = Temp_Private_Folder_Native();
  if (native.empty()) return {};
  const auto win = plat::NativeToWin(native);
  if (!win) return {};
  std::string r = *win;
  if (r.empty() || r.back() != '\\') r += '\\';
  return r;
}

unsigned NextStart() {
  static std::minstd_rand rng(static_cast<unsigned>(::getpid()) * 2654435761u ^
                              static_cast<unsigned>(std::time(nullptr)));
  return rng() % kNameSpace;
}

}  // namespace

std::string Temp_Private_Folder_Native() {
  static std::mutex mu;
  static std::string dir;
  std::lock_guard<std::mutex> lock(mu);
  // Checked again on each use: the folder may have been removed meanwhile.
  if (dir.empty() || !plat::PrivateFolderOk(dir)) dir = MakePrivateFolder();
  return dir;
}

ShortString Path_Temp_Folder() { return ShortString(SwapOrPrivateWin()); }

ShortString Path_Temp_File_Name(std::string_view prefix) {
  const std::string lead(prefix.substr(0, 3));
  const std::string folder = SwapOrPrivateWin();
  if (folder.empty()) return {};
  std::lock_guard<std::mutex> lock(g_mu);
  const unsigned start = NextStart();
  for (unsigned i = 0; i < kNameSpace; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04X.TMP", lead.c_str(), (start + i) % kNameSpace);
    const std::string full = folder + name;
    if (full.size() > ShortString::kMax) return {};
    plat::FileOptions opts;
    opts.access = plat::FileAccess::kWrite;
    opts.create = plat::FileCreate::kCreateNew;
    opts.mode = 0600;
    opts.no_follow = true;
    plat::File file;
    const int rc = file.Open(full, opts);
    if (rc == plat::kFsFileExists || rc == plat::kFsAlreadyExists) continue;
    if (rc != 0) return {};
    file.Close();
    g_given.insert(full);
    return ShortString(full);
  }
  return {};
}

ShortString Path_Temp_File_With_Ext(std::string_view ext, std::string_view prefix) {
  if (ext.find_first_of("\\/:") != std::string_view::npos) return {};
  // A number whose name with the extension is taken (a stale file, or given
  // out to another reader and not made yet) stays held by its .TMP until the
  // end, so that the next try gets another number.
  std::vector<ShortString> held;
  ShortString result;
  for (int attempt = 0; attempt < 16 && result.empty(); ++attempt) {
    const ShortString base = Path_Temp_File_Name(prefix);
    if (base.empty()) break;
    std::string name = base.str();
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('\\');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += ext;
    if (name.size() > ShortString::kMax) {
      Path_Temp_File_Remove(base.view());
      break;
    }
    const bool own = name == base.view();  // ".TMP": the name is the one just made
    plat::FileInfo info;
    bool taken = !own && plat::GetFileInfo(name, &info) == 0;
    if (!taken) {
      std::lock_guard<std::mutex> lock(g_mu);
      taken = !own && g_given.count(name) != 0;
    }
    if (taken) {
      held.push_back(base);
      continue;
    }
    Path_Temp_File_Remove(base.view());
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_given.insert(name).second) result = ShortString(name);
  }
  for (const ShortString& h : held) Path_Temp_File_Remove(h.view());
  return result;
}

bool Path_Temp_File_Remove(std::string_view name) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_given.find(std::string(name));
    if (it == g_given.end()) return false;
    g_given.erase(it);
  }
  plat::DeleteFile(name);
  return true;
}

}  // namespace kelm
