// Profile (INI) files as the Windows profile functions handle them.
//
// File names are native paths. A bare name without "/" (KELMKNOW.INI, win.ini)
// lies in the profile folder, as such names lie in the Windows folder there.
//
// Reading: sections "[name]" and keys "key=value" compare without regard to
// ASCII case; blanks around names and values are trimmed and one pair of
// matching quotes around a value is removed; the first of duplicate sections
// or keys counts; lines starting with ";" are comments; LF, CR LF and CR all
// end lines. A missing file reads as empty.
//
// Writing keeps every other line of the file (comments, blank lines, unknown
// lines) in place, ends every line with CR LF, and replaces the file
// atomically under a lock, so readers never see half a file. A new file is
// made with mode 0600; an existing one keeps its mode. Text holding CR, LF or
// NUL, a section name holding "]", and a key holding "=" or starting with "["
// or ";" are refused: no caller text can add lines or sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat {

// The folder of bare profile names: the folder of the user settings store
// (KELM_SETTINGS_DIR when set, else $XDG_CONFIG_HOME/quorvel, default
// ~/.config/quorvel). Empty when the user has no such folder.
std::string ProfileFolder();
// The native path a profile file name stands for (empty: none).
std::string ProfilePath(std::string_view file);

// --- C++ interface -------------------------------------------------------

// The value of a key, or def when the file, section or key is missing.
std::string ProfileGetString(std::string_view file, std::string_view section,
                             std::string_view key, std::string_view def = {});
// A key's value read as GetPrivateProfileInt does: def when the key is
// missing or empty; otherwise an optional sign and the decimal digits before
// the first other character (none: 0), limited to the int32 range.
int32_t ProfileGetInt(std::string_view file, std::string_view section,
                      std::string_view key, int32_t def);
// Sections of the file in order; keys of a section in order (names as written).
std::vector<std::string> ProfileSections(std::string_view file);
std::vector<std::string> ProfileKeys(std::string_view file, std::string_view section);
bool ProfileSectionExists(std::string_view file, std::string_view section);

// Writes key=value (creating the file and section as needed). False when the
// text is refused or the file cannot be written.
bool ProfileWriteString(std::string_view file, std::string_view section,
                        std::string_view key, std::string_view value);
// Deletes one key; deleting what does not exist succeeds.
bool ProfileDeleteKey(std::string_view file, std::string_view section, std::string_view key);
// Deletes a section with every line in it (up to the next section).
bool ProfileDeleteSection(std::string_view file, std::string_view section);

// Writes of keys and deletions of sections applied in order as one
// replacement of the file (one lock, one rename): a caller saving a whole
// table. Refused text refuses the whole batch; false then or on failure.
struct ProfileChange {
  std::string section;
  std::string key;    // empty: the section is deleted
  std::string value;
};
bool ProfileApply(std::string_view file, const std::vector<ProfileChange>& changes);

// --- Win32-shaped interface ----------------------------------------------
// NUL-terminated arguments; buffers as the Windows functions fill them.

// section null: every section name, each ending in NUL, one more NUL after the
// last. key null: every key of the section, so listed. Otherwise the value
// (or def, null meaning ""; trailing blanks of def removed). Returns the
// characters copied without the final NUL; when the buffer is too small the
// text is cut and the result is size - 1 (size - 2 for the lists).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* buffer, uint32_t size, const char* file);
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def,
                              const char* file);
// key null deletes the section; value null deletes the key. Returns true on
// success.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// win.ini. The section "Intl" (international settings) reads from the user
// settings store key "Control Panel\International" (one REG_SZ value per key,
// named as the key: "iDate", "sDate", "sShortDate" ...) when the value is set
// there, otherwise from the C library's locale (intl_settings.h), otherwise
// from the file win.ini in the profile folder. Other sections read that file.
// Writes to "Intl" go to the settings store; others to the file.
uint32_t GetProfileString(const char* section, const char* key, const char* def,
                          char* buffer, uint32_t size);
uint32_t GetProfileInt(const char* section, const char* key, int32_t def);
bool WriteProfileString(const char* section, const char* key, const char* value);

// C++ forms of the win.ini calls.
std::string WinIniGetString(std::string_view section, std::string_view key,
                            std::string_view def = {});
int32_t WinIniGetInt(std::string_view section, std::string_view key, int32_t def);

}  // namespace kelm::plat
