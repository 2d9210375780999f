/*
 * Finds a tool's program file in the home folder and starts it detached there, or hands the start
 * to a function set by a test.
 */
#include "mailstore/forms/stores/outside_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "platform/fs/path_resolve.h"

namespace kelm::forms {
namespace {

ToolStarter g_starter;

bool IsProgram(const std::string& native) {
  // The test for a plain file matters because folders usually carry the execute bit too, and
  // access alone would accept them.
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(native.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& native_file) {
  const size_t slash = native_file.rfind('/');
  return slash == std::string::npos ? std::string() : native_file.substr(0, slash);
}

}  // namespace

std::string FindOutsideTool(const std::string& home, std::string_view exe_name) {
  // A name with a separator is refused, so the search stays in the home folder itself.
  if (home.empty() || exe_name.empty() || exe_name.find_first_of("\\/") != std::string_view::npos) return {};
  std::string folder = home;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::string bare(exe_name);
  // "ZUDW.EXE" gives "ZUDW" as second name. A name of four characters or fewer is left whole, so
  // the bare name never becomes empty.
  if (bare.size() > 4) {
    std::string tail = bare.substr(bare.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (tail == ".EXE") bare.resize(bare.size() - 4);
  }
  // Each name is found without regard to case ("zudw.exe", "zudw", "ZUDW").
  for (const std::string& name : {std::string(exe_name), bare}) {
    std::string native;
    bool exists = false;
    if (plat::ResolvePath(folder + name, plat::ResolveMode::kExisting, &native, &exists) == 0 && exists &&
        IsProgram(native))
      return native;
  }
  return {};
}

bool StartOutsideTool(const std::string& home, std::string_view exe_name, const QStringList& args) {
  const std::string program = FindOutsideTool(home, exe_name);
  if (program.empty()) return false;
  const QString path = QString::fromUtf8(program.c_str());
  if (g_starter) return g_starter(path, args);
  // The last argument makes the program's own folder its working directory.
  return QProcess::startDetached(path, args, QString::fromUtf8(FolderOf(program).c_str()));
}

void SetToolStarterForTests(ToolStarter starter) { g_starter = std::move(starter); }

}  // namespace kelm::forms
