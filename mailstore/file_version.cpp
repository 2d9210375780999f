/*
 * Reads a file's four version numbers through the platform reader, after turning the path into a
 * native one. Loading an object goes through the static reader and either replaces its whole state
 * or clears it.
 */
#include "mailstore/file_version.h"

#include "mailstore/native_path.h"

namespace kelm::mail {

bool TrsFileVersion::GetFileVersion(std::string_view path, uint16_t* major, uint16_t* minor,
                                    uint16_t* release, uint16_t* build) {
  std::string native;
  if (!NativeExistingPath(path, &native)) return false;
  TFileVersionNumbers v;
  if (!plat::ReadFileVersion(native, &v)) return false;
  // Cells are written only after a successful read, so a failure leaves the caller's values alone.
  if (major) *major = v.major;
  if (minor) *minor = v.minor;
  if (release) *release = v.release;
  if (build) *build = v.build;
  return true;
}

bool TrsFileVersion::LoadFromFile(std::string_view path) {
  TFileVersionNumbers v;
  if (!GetFileVersion(path, &v.major, &v.minor, &v.release, &v.build)) {
    Clear();
    return false;
  }
  numbers_ = v;
  version_text_ = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
  return true;
}

void TrsFileVersion::Clear() {
  version_text_.clear();
  numbers_ = {};
}

}  // namespace kelm::mail
