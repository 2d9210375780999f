// The folders of the programs: their own folder, the user's data folder and
// the index folder of each mail store inside it. Folders are native paths
// ending in "/".
#pragma once

#include <string>

namespace kelm {

// Store names, which are also the names of their index folders.
constexpr const char* kOutlookStore = "Outlook";
constexpr const char* kOutlookExpressStore = "Outlook Express";

// The folder of the running program (from /proc/self/exe), where the other
// program lies.
std::string ProgramFolder();

// The folder of the programs' read-only data, which is also the engine's
// folder: <prefix>/share/kelmemail/ when the program runs installed in
// <prefix>/bin and that folder exists, else the program's own folder (the
// build tree keeps everything in bin/).
std::string ProgramDataFolder();
// The same for a program in program_folder (ending in "/").
std::string ProgramDataFolder(const std::string& program_folder);

// $XDG_DATA_HOME/KELMemail.search/ (default ~/.local/share), created with
// its parents when missing; the program's folder when there is no home.
std::string GetUserDataFolder();
// The same folder's path, without making it.
std::string UserDataFolderPath();

// The user data folder + store + "/", created when missing; empty when it
// cannot be created. Store names with a path separator or ".." are refused
// (empty): they would leave the data folder.
std::string GetIndexFolder(const std::string& store);

}  // namespace kelm
