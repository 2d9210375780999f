// The programs' settings: values under one key of the user's settings store,
// opened for a batch of reads or writes and closed right after. Readers give
// their default and writers false while the key is not open or the value
// cannot be used, so a store that cannot be opened leaves every setting at
// its default.
//
// Types: integers as REG_DWORD; Booleans as the integers 0 and 1; texts as
// REG_SZ; the time as the 8 bytes of its day count (REG_BINARY); records as
// REG_BINARY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

constexpr const char* kSettingsKey = "Software\\Quorvel\\KELMemail.search\\1.2";

// Opens (creating when missing) the settings key; false when it cannot.
bool OpenSettingsKey();
void CloseSettingsKey();
bool SettingsKeyOpen();

// Scoped batch: opens the key and closes it at the end of the scope.
class SettingsBatch {
 public:
  SettingsBatch() : open_(OpenSettingsKey()) {}
  ~SettingsBatch() { CloseSettingsKey(); }
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;
  bool ok() const { return open_; }

 private:
  bool open_;
};

int32_t ReadSettingInteger(const std::string& name, int32_t def);
bool ReadSettingBool(const std::string& name, bool def);
std::string ReadSettingString(const std::string& name, const std::string& def);
// A day count since 1899-12-30.
double ReadSettingTime(const std::string& name, double def);
// True when the value exists with exactly size bytes and was copied.
bool ReadSettingBinary(const std::string& name, void* buffer, size_t size);
// Any size; false when absent.
bool ReadSettingBinary(const std::string& name, std::string* bytes);

bool WriteSettingInteger(const std::string& name, int32_t value);
bool WriteSettingBool(const std::string& name, bool value);
bool WriteSettingString(const std::string& name, const std::string& value);
bool WriteSettingTime(const std::string& name, double value);
bool WriteSettingBinary(const std::string& name, const void* buffer, size_t size);
void DeleteSetting(const std::string& name);

// The value a registry App Paths entry gives a program ("outlook.exe"),
// environment variables expanded; empty when absent (as it is on Linux
// unless configured).
std::string GetAppPath(const std::string& executable);

}  // namespace kelm
