// Stub: the settings store's interface; the implementation follows.
#include "platform/registry/registry.h"

namespace kelm::plat {

int32_t RegKey::Open(RegRoot, std::string_view, uint32_t) { return kRegNotFound; }
int32_t RegKey::Create(RegRoot, std::string_view, uint32_t, bool*) { return kRegWriteFault; }
void RegKey::Close() { open_ = false; }
int32_t RegKey::QueryValue(std::string_view, uint32_t*, std::string*) const { return kRegNotFound; }
int32_t RegKey::QueryValue(std::string_view, uint32_t*, void*, uint32_t*) const { return kRegNotFound; }
int32_t RegKey::SetValue(std::string_view, uint32_t, std::string_view) { return kRegInvalidHandle; }
int32_t RegKey::DeleteValue(std::string_view) { return kRegInvalidHandle; }
bool RegKey::ValueExists(std::string_view) const { return false; }
int32_t RegKey::EnumSubKeys(std::vector<std::string>*) const { return kRegInvalidHandle; }
int32_t RegKey::EnumValues(std::vector<RegValueInfo>*) const { return kRegInvalidHandle; }
bool RegKey::HasSubKeys() const { return false; }
int32_t RegKey::DeleteSubKey(std::string_view, bool) { return kRegInvalidHandle; }
bool RegKey::ReadString(std::string_view, std::string*) const { return false; }
bool RegKey::ReadDword(std::string_view, uint32_t*) const { return false; }
bool RegKey::ReadBinary(std::string_view, std::string*) const { return false; }
int32_t RegKey::WriteString(std::string_view, std::string_view) { return kRegInvalidHandle; }
int32_t RegKey::WriteDword(std::string_view, uint32_t) { return kRegInvalidHandle; }
int32_t RegKey::WriteBinary(std::string_view, std::string_view) { return kRegInvalidHandle; }
bool RegKeyExists(RegRoot, std::string_view) { return false; }
int32_t RegDeleteKey(RegRoot, std::string_view, bool) { return kRegNotFound; }
std::string RegRootFile(RegRoot) { return {}; }
bool RegRootWritable(RegRoot) { return false; }
void RegSetRootReadOnlyForTesting(RegRoot, bool) {}
std::string RegExpandEnvironment(std::string_view text) { return std::string(text); }

}  // namespace kelm::plat
