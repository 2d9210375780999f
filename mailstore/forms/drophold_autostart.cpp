/*
 * Switches start at login on and off by writing or deleting one desktop entry under the user's
 * configuration folder; the file itself is the setting. Its path is worked out afresh on each
 * call, and an empty path means no configuration folder was found, which makes both the query and
 * the change return false.
 */
#include "mailstore/forms/drophold_autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/registry/atomic_write.h"

namespace kelm::forms {

namespace {

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored as if unset; HOME and then the passwd entry are tried
  // next.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    return std::string(pw->pw_dir) + "/.config";
  return {};
}

std::string RunningProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so the length comes from n; /opt/k/app then yields /opt/k/ with
  // its slash kept.
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string DropholdAutostartFile() {
  const std::string base = ConfigHome();
  return base.empty() ? std::string() : base + "/autostart/kelm-knowledge-drophold.desktop";
}

std::string DropholdAutostartText(const std::string& program) {
  // Exec takes a quoted argument: inside quotes ", `, $ and \ are escaped,
  // % is doubled (field codes); no line break may reach the file.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '\n' || c == '\r' || c == '\0') return {};
    // The value is unescaped twice on reading, first as an entry string and then as a quoted
    // argument, so one backslash is written as four, and a quote as two backslashes and the quote.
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
  return std::string("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=") + kDropholdAutostartName + "\n"
         "Exec=" + quoted + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool DropholdAutostartEnabled() {
  const std::string file = DropholdAutostartFile();
  if (file.empty()) return false;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char line[4096];
  bool enabled = false;
  while (std::fgets(line, sizeof line, f))
    if (std::string(line).rfind("Exec=", 0) == 0 && line[5] != '\0' && line[5] != '\n') enabled = true;
  std::fclose(f);
  return enabled;
}

bool SetDropholdAutostart(bool enable, const std::string& program_folder) {
  const std::string file = DropholdAutostartFile();
  if (file.empty()) return false;
  // An entry that is already gone counts as switched off.
  if (!enable) return unlink(file.c_str()) == 0 || errno == ENOENT;
  std::string folder = program_folder.empty() ? RunningProgramFolder() : program_folder;
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  const std::string text = DropholdAutostartText(folder + kDropholdHostProgram);
  // Empty text means the path holds a line break or NUL; returning here leaves an existing entry
  // untouched.
  if (text.empty()) return false;
  if (plat::MakeFolders(file.substr(0, file.rfind('/'))) != 0) return false;
  return plat::ReplaceFileAtomically(file, text, 0644, false) == 0;
}

}  // namespace kelm::forms
