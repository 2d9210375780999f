// Stub: the profile functions' interface; the implementation follows.
#include "platform/ini/profile.h"

namespace kelm::plat {

std::string ProfileFolder() { return {}; }
std::string ProfilePath(std::string_view file) { return std::string(file); }
std::string ProfileGetString(std::string_view, std::string_view, std::string_view,
                             std::string_view def) { return std::string(def); }
int32_t ProfileGetInt(std::string_view, std::string_view, std::string_view, int32_t def) { return def; }
std::vector<std::string> ProfileSections(std::string_view) { return {}; }
std::vector<std::string> ProfileKeys(std::string_view, std::string_view) { return {}; }
bool ProfileSectionExists(std::string_view, std::string_view) { return false; }
bool ProfileWriteString(std::string_view, std::string_view, std::string_view, std::string_view) { return false; }
bool ProfileDeleteKey(std::string_view, std::string_view, std::string_view) { return false; }
bool ProfileDeleteSection(std::string_view, std::string_view) { return false; }
uint32_t GetPrivateProfileString(const char*, const char*, const char*, char* buffer, uint32_t size,
                                 const char*) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
uint32_t GetPrivateProfileInt(const char*, const char*, int32_t def, const char*) {
  return static_cast<uint32_t>(def);
}
bool WritePrivateProfileString(const char*, const char*, const char*, const char*) { return false; }
uint32_t GetProfileString(const char*, const char*, const char*, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
uint32_t GetProfileInt(const char*, const char*, int32_t def) { return static_cast<uint32_t>(def); }
bool WriteProfileString(const char*, const char*, const char*) { return false; }
std::string WinIniGetString(std::string_view, std::string_view, std::string_view def) {
  return std::string(def);
}
int32_t WinIniGetInt(std::string_view, std::string_view, int32_t def) { return def; }

}  // namespace kelm::plat
