/*
 * Stores typed settings through one process-wide registry key. Calls made between opening and
 * closing that key reach the store; outside that span readers fall back to the default and writers
 * refuse. Booleans travel through the integer routines and times through the binary ones, so their
 * failure rules are inherited. The App Paths lookup stands apart: it opens a key of its own under
 * the machine root and needs no open settings key.
 */
#include "app/program/program_settings.h"

#include <cstring>

#include "platform/registry/registry.h"

namespace kelm {

namespace {

// The one settings object of the process; batches do not nest.
plat::RegKey& Key() {
  // Constructed at first use, so it does not depend on the order in which files initialise their
  // statics.
  static plat::RegKey key;
  return key;
}

bool ReadDword(const std::string& name, uint32_t* out) {
  return Key().IsOpen() && Key().ReadDword(name, out);
}

}  // namespace

bool OpenSettingsKey() {
  Key().Close();
  return Key().Create(plat::RegRoot::kCurrentUser, kSettingsKey) == plat::kRegOk;
}

void CloseSettingsKey() { Key().Close(); }

bool SettingsKeyOpen() { return Key().IsOpen(); }

int32_t ReadSettingInteger(const std::string& name, int32_t def) {
  uint32_t v;
  // The casts keep the bits: -8 is written as 4294967288 and comes back as -8.
  return ReadDword(name, &v) ? static_cast<int32_t>(v) : def;
}

bool ReadSettingBool(const std::string& name, bool def) {
  uint32_t v;
  return ReadDword(name, &v) ? v != 0 : def;
}

std::string ReadSettingString(const std::string& name, const std::string& def) {
  std::string v;
  uint32_t type = plat::kRegNone;
  if (!Key().IsOpen() || Key().QueryValue(name, &type, &v) != plat::kRegOk) return def;
  // Checked before the text is fetched, so a number or record stored under this name yields the
  // default.
  if (type != plat::kRegSz && type != plat::kRegExpandSz) return def;
  Key().ReadString(name, &v);
  return v;
}

double ReadSettingTime(const std::string& name, double def) {
  double v;
  // `v` is filled only when the value has exactly the size of a double; otherwise it is never
  // read.
  return ReadSettingBinary(name, &v, sizeof v) ? v : def;
}

bool ReadSettingBinary(const std::string& name, void* buffer, size_t size) {
  std::string bytes;
  // On a size mismatch the caller's buffer stays untouched.
  if (!ReadSettingBinary(name, &bytes) || bytes.size() != size) return false;
  std::memcpy(buffer, bytes.data(), size);
  return true;
}

bool ReadSettingBinary(const std::string& name, std::string* bytes) {
  uint32_t type = plat::kRegNone;
  std::string v;
  // The bytes go to a local first, so `*bytes` changes only on success.
  if (!Key().IsOpen() || Key().QueryValue(name, &type, &v) != plat::kRegOk || type != plat::kRegBinary) return false;
  *bytes = std::move(v);
  return true;
}

bool WriteSettingInteger(const std::string& name, int32_t value) {
  return Key().IsOpen() && Key().WriteDword(name, static_cast<uint32_t>(value)) == plat::kRegOk;
}

bool WriteSettingBool(const std::string& name, bool value) { return WriteSettingInteger(name, value ? 1 : 0); }

bool WriteSettingString(const std::string& name, const std::string& value) {
  return Key().IsOpen() && Key().WriteString(name, value) == plat::kRegOk;
}

bool WriteSettingTime(const std::string& name, double value) { return WriteSettingBinary(name, &value, sizeof value); }

bool WriteSettingBinary(const std::string& name, const void* buffer, size_t size) {
  return Key().IsOpen() &&
         Key().WriteBinary(name, std::string_view(static_cast<const char*>(buffer), size)) == plat::kRegOk;
}

void DeleteSetting(const std::string& name) {
  if (Key().IsOpen()) Key().DeleteValue(name);
}

std::string GetAppPath(const std::string& executable) {
  plat::RegKey key;
  const std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + executable;
  // With an empty name the path would lead to the App Paths key itself instead of one program's
  // entry.
  if (executable.empty() || key.Open(plat::RegRoot::kLocalMachine, path, plat::kRegRead) != plat::kRegOk) return {};
  std::string v;
  // The empty name addresses the key's default value, where App Paths entries keep the program's
  // path.
  if (!key.ReadString("", &v)) return {};
  return plat::RegExpandEnvironment(v);
}

}  // namespace kelm
