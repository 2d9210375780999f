// Automatic index backups: IndexBackups\1 (newest) .. IndexBackups\n of the
// database folder, rotated before each update when AutoIndexBackup is n > 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/files/dos_files.h"
#include "engine/core/config/index_config.h"
#include "engine/index/database/database.h"
#include "engine/index/database/database_state.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find.h"

namespace kelm {

namespace {

constexpr char kBackupLogName[] = "KELM Auto Backup.Log";

// Texts for the log lines of Db_Backup_Index; a code without a text of its own is shown by its
// number.
std::string SystemMessage(int code) {
  switch (code) {
    case plat::kFsFileNotFound: return "The system cannot find the file specified.";
    case plat::kFsPathNotFound: return "The system cannot find the path specified.";
    case plat::kFsAccessDenied: return "Access is denied.";
    case plat::kFsSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case plat::kFsLockViolation:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case plat::kFsDiskFull: return "There is not enough space on the disk.";
    default: return "Error " + std::to_string(code) + ".";
  }
}

// Copies a file; 0 or the code of the failing step.
int CopyFileBytes(std::string_view from, std::string_view to) {
  plat::File in, out;
  int rc = in.Open(from, plat::FileOptionsFromMode(0x40));
  if (rc != plat::kFsOk) return rc;
  rc = out.Open(to, plat::FileOptionsFromMode(0x12, plat::FileCreate::kCreateAlways));
  if (rc != plat::kFsOk) return rc;
  char buf[65536];
  for (;;) {
    size_t got = 0, put = 0;
    rc = in.Read(buf, sizeof buf, &got);
    if (rc != plat::kFsOk) return rc;
    // A read that succeeds with zero bytes marks the end of the file.
    if (got == 0) break;
    rc = out.Write(buf, got, &put);
    if (rc != plat::kFsOk) return rc;
    // A write can report success and still store fewer bytes than asked; that counts as a full
    // disk, so a truncated copy is not taken for a good one.
    if (put != got) return plat::kFsDiskFull;
  }
  uint32_t stamp = 0;
  // The copy keeps the source's time where it can be read. Failing to carry it over does not fail
  // the copy, whereas a failing close below does.
  if (in.GetDosTime(&stamp) == plat::kFsOk) out.SetDosTime(stamp);
  return out.Close();
}

void Append(plat::File& log, const std::string& line) {
  const std::string l = line + "\r\n";
  size_t done = 0;
  log.Write(l.data(), l.size(), &done);
}

}  // namespace

// With n = 3 the steps are: delete 3, rename 2 to 3 and 1 to 2, then fill a new 1. Zero or a
// negative setting turns backups off.
void Db_Backup_Index() {
  const int n = Cfg().auto_index_backup;
  if (n <= 0) return;
  const ShortString folder = DbState().folder;
  const std::string root = folder.str() + "IndexBackups\\";
  auto sub = [&](int k) { return root + std::to_string(k) + "\\"; };

  // The oldest backup goes when it is one.
  const std::string oldest = sub(n);
  if (plat::FileExists(oldest + "KELM.IXA")) {
    // The names are collected before anything is deleted, so the search does not run over a folder
    // that is changing under it. Hidden and system files are asked for as well, because the folder
    // has to be empty before it can be removed.
    std::vector<std::string> names;
    plat::FindEntry e;
    int32_t handle = 0;
    for (int rc = plat::FindFirst(oldest + "*.*", plat::kAttrHidden | plat::kAttrSystem, &e, &handle);
         rc == plat::kFsOk; rc = plat::FindNext(handle, &e))
      names.push_back(e.name);
    plat::FindClose(handle);
    for (const auto& name : names) plat::DeleteFile(oldest + name);
    plat::RemoveDirectory(oldest.substr(0, oldest.size() - 1));
  }
  // Going down from the highest number moves each folder into a place that has just been vacated.
  // Going up would rename 1 to 2 while 2 still exists.
  for (int k = n - 1; k >= 1; --k) {
    const std::string from = sub(k), to = sub(k + 1);
    if (plat::DirectoryExists(from.substr(0, from.size() - 1)))
      plat::RenameFile(from.substr(0, from.size() - 1), to.substr(0, to.size() - 1));
  }
  // The results are not looked at, since from the second backup on this folder is normally there
  // already. If the new folder is unusable, opening the log in it fails and the function returns
  // before copying.
  plat::CreateDirectory(root.substr(0, root.size() - 1));
  const std::string first = sub(1);
  plat::CreateDirectory(first.substr(0, first.size() - 1));

  plat::File log;
  if (log.Open(first + kBackupLogName, plat::FileOptionsFromMode(0x12, plat::FileCreate::kCreateAlways)) !=
      plat::kFsOk)
    return;
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  Dos_Get_Date(&y, &mo, &d);
  Dos_Get_Time(&h, &mi, &s, &ms);
  // Six 16-bit values of at most 5 digits and 5 separators make 35 characters, so the text and its
  // NUL fit.
  char when[40];
  std::snprintf(when, sizeof when, "%04u/%02u/%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
  Append(log, "Automatic index backup");
  Append(log, "");
  Append(log, std::string("Executed at ") + when);
  for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC", "KELM.IXD", "KELM.CFG", "KELM.LOG"}) {
    const std::string source = folder.str() + f;
    const int rc = CopyFileBytes(source, first + f);
    // A file or folder that is not there is passed over without a line. Other failures are logged,
    // and the loop goes on with the next file.
    if (rc != plat::kFsOk && rc != plat::kFsFileNotFound && rc != plat::kFsPathNotFound)
      Append(log, "Error copying " + source + ": " + std::to_string(rc) + " " + SystemMessage(rc));
  }
  log.Close();
}

}  // namespace kelm
