// The settings store: keys and values shaped as the registry has them, kept in
// one text file per root.
//
//   user root     $XDG_CONFIG_HOME/quorvel/user.reg   (default ~/.config; the
//                                                      home from the user
//                                                      database without HOME)
//   machine root  /etc/quorvel/machine.reg            (read-only unless the
//                                                      process may write it)
//   KELM_SETTINGS_DIR, when set, holds both files.
//
// Key paths are relative to the root and use "\" between components
// ("SOFTWARE\Quorvel\KELM\6.0\QUERY"); empty components (a leading, doubled or
// trailing "\") are ignored. Key and value names compare without regard to
// ASCII case and keep the spelling of their first creation. The empty value
// name is the key's default value.
//
// Every call sees what other processes wrote: a reader re-checks the file
// before it serves its cache, a writer changes the file under a lock and
// replaces it atomically. Calls are thread-safe.
//
// Results are the Win32 error numbers the callers test (kRegOk = 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_constants.h"

namespace kelm::plat {

struct RegValueInfo {
  std::string name;  // as first created
  uint32_t type = kRegNone;
  uint32_t size = 0;  // bytes of data
};

// An open key: the root, the path and the access granted. Holds no data: each
// call reads the store afresh (cheaply, from the cache when the file did not
// change), so a key deleted by another process gives kRegKeyDeleted.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() = default;
  RegKey(const RegKey&) = default;
  RegKey& operator=(const RegKey&) = default;

  // Opens an existing key; kRegNotFound when it does not exist.
  int32_t Open(RegRoot root, std::string_view path, uint32_t access = kRegAllAccess);
  // Opens the key, creating it and any missing parents; *created (optional)
  // tells whether it was made now.
  int32_t Create(RegRoot root, std::string_view path, uint32_t access = kRegAllAccess,
                 bool* created = nullptr);
  void Close();
  bool IsOpen() const { return open_; }
  RegRoot root() const { return root_; }
  // The path as given to Open/Create, empty components removed.
  const std::string& path() const { return path_; }

  // Raw access. Data is the exact bytes stored (a REG_SZ keeps whatever
  // terminator its writer stored).
  int32_t QueryValue(std::string_view name, uint32_t* type, std::string* data) const;
  // Buffer form: *size gives the buffer's size and receives the value's size.
  // data may be null to ask the size. A buffer that is too small gets nothing
  // and the result is kRegMoreData.
  int32_t QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
  int32_t SetValue(std::string_view name, uint32_t type, std::string_view data);
  int32_t DeleteValue(std::string_view name);
  bool ValueExists(std::string_view name) const;

  // Subkeys sorted without regard to case; values in the order they were made.
  int32_t EnumSubKeys(std::vector<std::string>* names) const;
  int32_t EnumValues(std::vector<RegValueInfo>* values) const;
  bool HasSubKeys() const;

  // Deletes a subkey (a path below this key). With subtree false a key that
  // has subkeys is refused with kRegAccessDenied.
  int32_t DeleteSubKey(std::string_view sub_path, bool subtree = true);

  // Typed helpers. Reads return false (leaving *out alone) when the value is
  // missing or of another type.
  // Strings: REG_SZ and REG_EXPAND_SZ give the text up to the first NUL
  // (unexpanded); REG_MULTI_SZ gives its strings joined with NUL bytes.
  bool ReadString(std::string_view name, std::string* out) const;
  // REG_DWORD of exactly 4 bytes.
  bool ReadDword(std::string_view name, uint32_t* out) const;
  // Any type: the raw bytes.
  bool ReadBinary(std::string_view name, std::string* out) const;
  // Text as REG_SZ with its terminating NUL, as registry writers usually store it.
  int32_t WriteString(std::string_view name, std::string_view text);
  int32_t WriteDword(std::string_view name, uint32_t value);
  int32_t WriteBinary(std::string_view name, std::string_view bytes);

 private:
  RegRoot root_ = RegRoot::kCurrentUser;
  std::string path_;
  uint32_t access_ = 0;
  bool open_ = false;
};

// One-shot helpers on a key path.
bool RegKeyExists(RegRoot root, std::string_view path);
// Deletes a key; subtree false refuses a key with subkeys (kRegAccessDenied).
// The root itself cannot be deleted (kRegInvalidParameter).
int32_t RegDeleteKey(RegRoot root, std::string_view path, bool subtree = true);

// The file behind a root (for tools and tests).
std::string RegRootFile(RegRoot root);
// Whether this process may write the root.
bool RegRootWritable(RegRoot root);
// Tests: treat a root as read-only (as the machine root is for users) or
// restore the real check.
void RegSetRootReadOnlyForTesting(RegRoot root, bool read_only);

// Replaces "%NAME%" by the environment variable NAME (left as it is when
// unset), as values of type REG_EXPAND_SZ are expanded by their readers.
std::string RegExpandEnvironment(std::string_view text);

}  // namespace kelm::plat
