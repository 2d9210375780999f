/*
 * Turns the indexer's start at login on and off by writing or removing one desktop entry. The
 * entry's mere existence is the setting that AutostartEnabled reports. The file's path is worked
 * out anew from the environment on each call, so a changed XDG_CONFIG_HOME takes effect at once.
 * SetIndexerAutoStart also acts on the running indexer, by starting it or asking it to close.
 */
#include "app/search/autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <QProcess>
#include <QString>

#include "app/search/program_messages.h"
#include "app/search/user_folders.h"
#include "platform/registry/atomic_write.h"

namespace kelm {

namespace {

// Tries XDG_CONFIG_HOME, then HOME, then the password entry of the effective user. A relative
// value is passed over as if unset, because it would depend on the current folder. Empty when none
// gives an absolute path.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    return std::string(pw->pw_dir) + "/.config";
  return {};
}

}  // namespace

std::string AutostartFile() {
  const std::string base = ConfigHome();
  return base.empty() ? std::string() : base + "/autostart/" + kIndexerProgramFile + ".desktop";
}

std::string AutostartEntryText(const std::string& program) {
  // Exec takes a quoted argument: inside quotes ", `, $ and \ are escaped,
  // and % is doubled (field codes); no line break may reach the file.
  std::string quoted = "\"";
  for (char c : program) {
    // One such character voids the whole text, and EnableAutostart then returns false before it
    // touches the disk.
    if (c == '\n' || c == '\r' || c == '\0') return {};
    // The file's own escape rule doubles each backslash of the quoting.
    if (c == '\\')
      quoted += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$')
      quoted += std::string("\\\\") + c;
    else if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KELM:email.search Indexer\n"
         "Comment=Keeps the mail indexes of KELM:email.search up to date\n"
         "Exec=" + quoted + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool EnableAutostart(const std::string& program_folder) {
  const std::string file = AutostartFile();
  if (file.empty()) return false;
  std::string folder = program_folder.empty() ? ProgramFolder() : program_folder;
  if (folder.back() != '/') folder += '/';
  const std::string text = AutostartEntryText(folder + kIndexerProgramFile);
  if (text.empty()) return false;
  // The path holds "/autostart/", so rfind finds a slash, and the cut leaves the folder that must
  // exist before the file is written.
  if (plat::MakeFolders(file.substr(0, file.rfind('/'))) != 0) return false;
  return plat::ReplaceFileAtomically(file, text, 0644, false) == 0;
}

bool DisableAutostart() {
  const std::string file = AutostartFile();
  // Without a configuration folder there can be no entry, which counts as removed.
  if (file.empty()) return true;
  // A missing file is success too, so a second call also returns true.
  return unlink(file.c_str()) == 0 || errno == ENOENT;
}

bool AutostartEnabled() {
  const std::string file = AutostartFile();
  return !file.empty() && access(file.c_str(), F_OK) == 0;
}

void SetIndexerAutoStart(bool enable, bool notify, const std::string& program_folder) {
  // notify governs this message alone; the close request below is posted either way.
  if (notify) PostToIndexer(WM_RELOADSCHEDULE);
  std::string folder = program_folder.empty() ? ProgramFolder() : program_folder;
  if (folder.back() != '/') folder += '/';
  if (enable) {
    EnableAutostart(folder);  // a write error is ignored, as the Run value's is
    // Started even when the entry could not be written, and detached so that it outlives this
    // program.
    QProcess::startDetached(QString::fromStdString(folder + kIndexerProgramFile), {}, QString());
  } else {
    DisableAutostart();
    PostToIndexer(WM_CLOSEINDEXER);
  }
}

}  // namespace kelm
