// The VIM interface library of a cc:Mail or Notes installation, found and
// bound by name at logon. VIM32.DLL (libVIM32.so and the other names of the
// module loader) is sought first by name, then in the mail program's folder:
// the value "ProgramPath" of WIN.INI [cc:mail], else the folder of the value
// "Program" of WIN.INI [LotusMail] (its text up to the first blank), then the
// value "Path" of the machine key "Software\Lotus\Notes". Its sixteen
// functions are bound by their names; a library without "VIMInitialize" or
// "VIMOpenSession" is not the VIM library and is freed. Functions it lacks
// besides those fail when called, as a failing call of the library would.
#pragma once

#include <memory>
#include <string>

#include "mailstore/systems/vim_provider.h"

namespace kelm::mail {

// The names bound, in the order of the system's binding table.
extern const char* const kVimFunctionNames[16];

// The library as a provider of the VIM calls; it stays loaded while the
// provider lives. Null when no library is found or it is not one (why, for
// a diagnosis, in *why when given).
std::shared_ptr<TVimProvider> LoadVimLibrary(std::string* why = nullptr);

// The folder a WIN.INI "Program" value names: its text up to the first
// blank without the file name, the separator kept; empty when it names no
// folder.
std::string VimProgramFolder(const std::string& program);

}  // namespace kelm::mail
