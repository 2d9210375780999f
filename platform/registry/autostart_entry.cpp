/*
 * Builds the path and text of a login entry, then writes or removes the file. Both builders report
 * failure as an empty string, which WriteAutostartEntry refuses, so their results can be passed on
 * unchecked.
 */
#include "platform/registry/autostart_entry.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/registry/atomic_write.h"

namespace kelm::plat {
namespace {

// Takes the first absolute path among XDG_CONFIG_HOME, HOME and the password database; relative
// values are passed over.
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

std::string AutostartEntryFile(const std::string& file) {
  const std::string base = ConfigHome();
  return base.empty() ? std::string() : base + "/autostart/" + file + ".desktop";
}

std::string AutostartEntryText(const std::string& name, const std::string& comment, const std::string& program) {
  // Exec takes a quoted argument: inside quotes ", `, $ and \ are escaped,
  // and % is doubled (field codes); no line break may reach the file.
  std::string quoted = "\"";
  // Two layers of escaping are undone in turn by the reader: a $ is written as \\$, which the
  // file's string rule turns into \$ and the quoting rule into $. One backslash therefore needs
  // four.
  for (char c : program) {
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
  // The explicit length 3 keeps the NUL in the search set, which a plain literal would end at.
  for (const std::string* line : {&name, &comment})
    if (line->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return {};
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
  if (!comment.empty()) text += "Comment=" + comment + "\n";
  return text + "Exec=" + quoted + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool WriteAutostartEntry(const std::string& file, const std::string& text) {
  if (file.empty() || text.empty()) return false;
  if (MakeFolders(file.substr(0, file.rfind('/'))) != 0) return false;
  return ReplaceFileAtomically(file, text, 0644, false) == 0;
}

bool RemoveAutostartEntry(const std::string& file) {
  // An empty path means there is no configuration folder, hence nothing to remove.
  if (file.empty()) return true;
  return unlink(file.c_str()) == 0 || errno == ENOENT;
}

}  // namespace kelm::plat
