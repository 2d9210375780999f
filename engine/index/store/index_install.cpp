/*
 * Finishes replacing index files with rebuilt or packed ones. A marker file in the folder is the
 * condition: without it no file is renamed, and it is deleted only after the renames went through.
 * Rbld_Recover handles a rebuild first and then packing; Rbld_Recover_Packing handles packing
 * alone.
 */
#include "engine/index/store/index_install.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/store/index_file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// Renames what the finished run made over what it replaces, then drops the
// run's marker. A file already in place was renamed by an earlier attempt.
bool PutInPlace(const ShortString& folder, const std::string& marker,
                const std::vector<std::pair<std::string, std::string>>& files, const char* what) {
  for (const auto& [made, replaced] : files) {
    const std::string from = Rbld_Path(folder, made);
    if (!plat::FileExists(from)) continue;
    // A failure returns with the marker still there, so a later call skips the files already moved
    // and tries the rest.
    if (plat::RenameFile(from, Rbld_Path(folder, replaced), true) != 0) {
      Err_Report(kErrRebuildNotPerformed, std::string("Cannot put the ") + what + " index in place: " + from);
      return false;
    }
    // Runs after each rename, so the crash tests' hook also sees the states between two renames.
    Idx_Test_Count_Write();
  }
  // The renames reach the disk before the marker goes.
  plat::SyncDirectory(folder.view());
  plat::DeleteFile(marker);
  return true;
}

}  // namespace

void Rbld_Recover(std::string_view where) {
  const ShortString folder = where.empty() ? Path_Current_Dir() : ShortString(where);
  const std::string marker = Rbld_Path(folder, kRebuildMarker);
  if (plat::FileExists(marker)) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* ext : kRebuildExtensions) files.emplace_back(std::string(kRebuildStem) + ext, std::string("KELM") + ext);
    // With the rebuilt files only partly in place, packing is not started.
    if (!PutInPlace(folder, marker, files, "rebuilt")) return;
  }
  Rbld_Recover_Packing(folder.view());
}

void Rbld_Recover_Packing(std::string_view where) {
  const ShortString folder = where.empty() ? Path_Current_Dir() : ShortString(where);
  const std::string marker = Rbld_Path(folder, kPackedMarker);
  if (!plat::FileExists(marker)) return;
  std::vector<std::pair<std::string, std::string>> files;
  for (const TPackedReplacement& r : kPackedReplacements) files.emplace_back(r.made, r.replaced);
  // The result can be dropped: PutInPlace has reported a failure and kept the marker.
  PutInPlace(folder, marker, files, "packed");
}

}  // namespace kelm
