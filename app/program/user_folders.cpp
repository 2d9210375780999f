/*
 * Works out where the programs and the user's data live, and creates the user's folders on demand.
 * The data home comes from the environment, then from the password database, and finally gives way
 * to the program's folder. The index folder builds on the user data folder, so a failure to create
 * either one surfaces as its empty result.
 */
#include "app/program/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kelm {

namespace fs = std::filesystem;

namespace {

// Empty stays empty, so a missing folder never turns into the root "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  // The disk decides, not the error code: a folder that another process made in the meantime
  // counts as success.
  return fs::is_directory(folder, ec);
}

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute path is accepted; a relative one would depend on the working directory.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home && *home == '/' ? home : "";
  if (h.empty()) {
    // Reached when HOME is unset or relative; the entry is that of the effective user.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') h = pw->pw_dir;
  }
  return h.empty() ? std::string() : h + "/.local/share";
}

}  // namespace

std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}

std::string ProgramDataFolder() { return ProgramDataFolder(ProgramFolder()); }

std::string ProgramDataFolder(const std::string& program_folder) {
  std::error_code ec;
  // KELM_INSTALLED_DATA_DIR: the data folder relative to the programs' one
  // in the installed layout ("../share/kelmemail").
  const fs::path installed = (fs::path(program_folder) / KELM_INSTALLED_DATA_DIR).lexically_normal();
  // With "/usr/bin/" and "../share/kelmemail" the normalised path is "/usr/share/kelmemail".
  return fs::is_directory(installed, ec) ? WithSlash(installed.string()) : program_folder;
}

std::string UserDataFolderPath() {
  const std::string base = DataHome();
  return base.empty() ? ProgramFolder() : WithSlash(base) + "KELMemail.search/";
}

std::string GetUserDataFolder() {
  std::string folder = UserDataFolderPath();
  if (!folder.empty() && !MakeFolder(folder)) {
    // Nothing to do: callers find out when they make the index folders.
  }
  return folder;
}

std::string GetIndexFolder(const std::string& store) {
  // "." would name the data folder itself. Backslashes are refused too, although Linux allows them
  // in file names.
  if (store.empty() || store == "." || store == ".." || store.find('/') != std::string::npos ||
      store.find('\\') != std::string::npos)
    return {};
  const std::string folder = GetUserDataFolder() + store + "/";
  return MakeFolder(folder) ? folder : std::string();
}

}  // namespace kelm
