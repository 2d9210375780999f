#include "platform/win/module_loader.h"

namespace kelm::plat {

// Provisional: the loader lands next.
HMODULE LoadLibrary(const char*) { return nullptr; }
void* GetProcAddress(HMODULE, const char*) { return nullptr; }
bool FreeLibrary(HMODULE module) { return module != nullptr; }
std::string GetModuleFolder() { return {}; }
void SetModuleFolder(const std::string&) {}
bool SetModuleFolderFromAddress(const void*) { return false; }
std::string LastModuleError() { return {}; }

}  // namespace kelm::plat
