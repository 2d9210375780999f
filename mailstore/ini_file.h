// An INI file read into memory, edited there and written back whole: the
// profile-function semantics of platform/ini (sections and keys without
// regard to case, lines kept in place, CR LF line ends) for files that the
// library reads and writes as a unit (KELM.MAL, the rich-HTML settings, the
// drop bar's files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini/ini_document.h"

namespace kelm::mail {

// What reading or writing an INI file answers besides the file layer's codes
// (platform/fs/errors.h): a file too large to be an INI file.
constexpr int kIniFileTooLarge = 223;

class TIniFile {
 public:
  // path: an engine (Windows-form) or native path; an existing file is found
  // in any letter case, a new one takes the name as given. A missing file
  // reads as empty.
  explicit TIniFile(std::string_view path);

  // The native path the file lives at (empty when the path names no folder).
  const std::string& NativePath() const { return native_; }
  // False when the file exists but could not be read (it is then never
  // overwritten); ReadError gives the numbered reason (0 when read or absent).
  bool ReadOk() const { return read_error_ == 0; }
  int ReadError() const { return read_error_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // Any non-zero number reads as true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // its keys
  std::vector<std::string> ReadSections() const;
  // Every key of a section with its value, in file order, the first of keys
  // of the same name (any case) counting; one pass over the file, for
  // sections of many keys.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  // CR, LF and NUL in a value are removed, so no value adds a line; a value
  // with blanks at an end or a pair of quotes around it is written quoted, so
  // it reads back unchanged. A section or key name that would add a line (or
  // that holds "]", "=") is refused with false.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  // Erases a section and writes it anew at the end of the file with these
  // keys (values cleaned as WriteString cleans them; refused keys left out):
  // what erasing and writing key by key gives, in one pass. False when the
  // section name is refused.
  bool ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

  // Writes the copy to the file, atomically: 0, or the numbered reason it
  // could not (3 no such folder, 5 access denied, 112 disk full, or the
  // reason the file could not be read, as such a file is never overwritten).
  int UpdateFile();
  // The text the file would get.
  std::string Text() const { return doc_.Serialise(); }

 private:
  std::string native_;
  int resolve_error_ = 0;
  int read_error_ = 0;
  plat::ini::Document doc_;
};

// Opens an existing file in any letter case: the native path, or the name as
// given when none exists (empty when the folder cannot be found; *error, when
// given, then has the numbered reason).
std::string ResolveMailPath(std::string_view path, bool* exists = nullptr, int* error = nullptr);

}  // namespace kelm::mail
