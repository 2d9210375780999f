#include "engine/index/store/index_install.h"

#include <string>

#include "engine/core/error.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/store/index_file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

std::string At(const ShortString& folder, std::string_view name) { return folder.str() + std::string(name); }

}  // namespace

void Rbld_Recover(std::string_view where) {
  const ShortString folder = where.empty() ? Path_Current_Dir() : ShortString(where);
  const std::string marker = At(folder, kRebuildMarker);
  if (!plat::FileExists(marker)) {
    Rbld_Recover_Packing(folder.view());
    return;
  }
  for (const char* ext : kRebuildExtensions) {
    const std::string from = At(folder, std::string(kRebuildStem) + ext);
    if (!plat::FileExists(from)) continue;  // already in place
    if (plat::RenameFile(from, At(folder, std::string("KELM") + ext), true) != 0) {
      Err_Report(kErrRebuildNotPerformed, "Cannot put the rebuilt index in place: " + from);
      return;
    }
    Idx_Test_Count_Write();
  }
  // The renames reach the disk before the marker goes.
  plat::SyncDirectory(folder.view());
  plat::DeleteFile(marker);
  Rbld_Recover_Packing(folder.view());
}

void Rbld_Recover_Packing(std::string_view where) {
  const ShortString folder = where.empty() ? Path_Current_Dir() : ShortString(where);
  const std::string marker = At(folder, kPackedMarker);
  if (!plat::FileExists(marker)) return;
  for (const TPackedReplacement& r : kPackedReplacements) {
    const std::string from = At(folder, r.made);
    if (!plat::FileExists(from)) continue;  // already in place
    if (plat::RenameFile(from, At(folder, r.replaced), true) != 0) {
      Err_Report(kErrRebuildNotPerformed, "Cannot put the packed index in place: " + from);
      return;
    }
    Idx_Test_Count_Write();
  }
  // The renames reach the disk before the marker goes.
  plat::SyncDirectory(folder.view());
  plat::DeleteFile(marker);
}

}  // namespace kelm
