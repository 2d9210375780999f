/*
 * Switches the indexer's start at login on and off by writing or removing a desktop entry, and
 * brings a running indexer into line. The entry's path and text come from the platform helpers;
 * the state is the file itself, with no copy in memory.
 */
#include "app/program/autostart.h"

#include <unistd.h>

#include <QProcess>
#include <QString>

#include "app/program/program_messages.h"
#include "app/program/user_folders.h"
#include "platform/registry/autostart_entry.h"

namespace kelm {

std::string AutostartFile() { return plat::AutostartEntryFile(kIndexerProgramFile); }

std::string AutostartEntryText(const std::string& program) {
  return plat::AutostartEntryText("KELM:email.search Indexer", "Keeps the mail indexes of KELM:email.search up to date",
                                  program);
}

bool EnableAutostart(const std::string& program_folder) {
  const std::string file = AutostartFile();
  if (file.empty()) return false;
  std::string folder = program_folder.empty() ? ProgramFolder() : program_folder;
  if (folder.back() != '/') folder += '/';
  return plat::WriteAutostartEntry(file, AutostartEntryText(folder + kIndexerProgramFile));
}

bool DisableAutostart() { return plat::RemoveAutostartEntry(AutostartFile()); }

bool AutostartEnabled() {
  const std::string file = AutostartFile();
  // Only the file's presence counts; its content is not looked at.
  return !file.empty() && access(file.c_str(), F_OK) == 0;
}

void SetIndexerAutoStart(bool enable, bool notify, const std::string& program_folder) {
  // Posted before anything is started, so it is meant for an indexer that already runs; the result
  // is ignored because there may be none.
  if (notify) PostToIndexer(WM_RELOADSCHEDULE);
  std::string folder = program_folder.empty() ? ProgramFolder() : program_folder;
  if (folder.back() != '/') folder += '/';
  if (enable) {
    EnableAutostart(folder);  // a write error is ignored, as the Run value's is
    QProcess::startDetached(QString::fromStdString(folder + kIndexerProgramFile), {}, QString());
  } else {
    DisableAutostart();
    PostToIndexer(WM_CLOSEINDEXER);
  }
}

}  // namespace kelm
