// The version of an executable file, read from its version resource: the
// fixed part of the resource (the root block "\"), as the platform's reader
// finds it (platform/file_version_info.h) in our own libraries and programs
// (which carry such a block) and in Windows PE files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_version_info.h"

namespace kelm::mail {

using plat::FindFixedFileInfo;
using plat::TFileVersionNumbers;

class TrsFileVersion {
 public:
  TrsFileVersion() = default;

  // True when the file's version resource could be read: the four numbers are
  // kept and the version text is made of the first three. Otherwise false
  // and the object is cleared. path: an engine (Windows-form) or native path.
  bool LoadFromFile(std::string_view path);
  // True when the fixed part of the file's version resource was read; each
  // out cell may be null.
  static bool GetFileVersion(std::string_view path, uint16_t* major, uint16_t* minor,
                             uint16_t* release, uint16_t* build);
  void Clear();

  // "major.minor.release" in decimal; empty when not read.
  const std::string& VersionText() const { return version_text_; }
  uint16_t Major() const { return numbers_.major; }
  uint16_t Minor() const { return numbers_.minor; }
  uint16_t Release() const { return numbers_.release; }
  uint16_t Build() const { return numbers_.build; }

 private:
  std::string version_text_;
  TFileVersionNumbers numbers_;
};

}  // namespace kelm::mail
