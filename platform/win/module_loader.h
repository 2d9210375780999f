// Loading modules by their Windows names. "NAME.DLL" or "NAME" is sought as
// libNAME.so, NAME.so and the lower-case forms of both, first in the module
// folder (the engine's folder), then along the system's library path, never in
// the current folder. A module that is missing or fails to load is silently
// absent. Symbols are bound by exact name and only from the module itself,
// not from the libraries it depends on.
#pragma once

#include <string>

namespace kelm::plat {

using HMODULE = void*;  // nullptr is no module

// Loads the module; nullptr when absent. A directory part of name (Windows or
// POSIX form) is ignored: modules come only from the places above. Each
// successful load must be matched by a FreeLibrary.
HMODULE LoadLibrary(const char* name);

// Loads the module from the module folder only, or from its sub-folder
// `subfolder` (one plain folder name, no separators): never along the library
// path, so a module planted there does not run. nullptr when absent.
HMODULE LoadLibraryFromModuleFolder(const char* name, const char* subfolder = nullptr);
// The same from one named subfolder (tried as given, then in lower case);
// a name with a separator or a drive, "." or ".." loads nothing.
HMODULE LoadLibraryFromSubfolder(const char* subfolder, const char* name);

// Loads the module from one folder of an outside program, given in native
// absolute form (where that program keeps its libraries); nullptr when absent
// or the folder is not absolute.
HMODULE LoadLibraryFromFolder(const std::string& folder, const char* name);

// The address of the symbol the module exports under exactly this name;
// nullptr when it has none or module is null.
void* GetProcAddress(HMODULE module, const char* symbol);

// Releases one load; false for a null module.
bool FreeLibrary(HMODULE module);

// The folder searched first. Unless set, GetPlatformFolder() (the engine and
// its modules are installed beside the platform layer).
std::string GetModuleFolder();

// The folder of the library that holds the platform layer; empty when it
// cannot be told.
std::string GetPlatformFolder();

// Sets the folder searched first; an empty text restores the default.
void SetModuleFolder(const std::string& folder);

// Sets the module folder to the folder of the loaded object that contains
// address (the engine passes one of its own functions). False when the address
// lies in no loaded object; the folder is then unchanged.
bool SetModuleFolderFromAddress(const void* address);

// Why the last LoadLibrary of the calling thread failed (for diagnostics only;
// nothing is printed); empty after a success.
std::string LastModuleError();

}  // namespace kelm::plat
