/*
 * Formats version numbers from two sources through one helper. ProgramVersion reads the block
 * compiled in here straight from memory, while GetFileVersionText has a file searched for one.
 */
#include "app/program/version_text.h"

#include <cstdio>
#include <string_view>

#include "platform/file_version_info.h"
#include "platform/version_block.h"

namespace kelm {

namespace {

// The programs' version block; ProgramVersion reads it too, so that every
// file that asks for a version text carries it.
[[gnu::used]] constexpr auto kVersionResource =
    plat::VersionBlock(KELM_PROGRAM_VERSION_MAJOR, KELM_PROGRAM_VERSION_MINOR, 0, KELM_PROGRAM_VERSION_BUILD,
                       plat::kVersionFileApp);

std::string Format(const plat::TFileVersionNumbers& v, bool short_form) {
  char text[64];
  if (short_form)
    std::snprintf(text, sizeof text, "Version %d.%d (build %d)", v.major, v.minor, v.build);
  else
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v.major, v.minor, v.release, v.build);
  return text;
}

}  // namespace

const char* ProgramVersion() {
  // Made once, on the first call, and kept until the program ends, so the returned pointer stays
  // valid and callers must not free it.
  static const std::string version = [] {
    plat::TFileVersionNumbers v;
    plat::FindFixedFileInfo(
        std::string_view(reinterpret_cast<const char*>(kVersionResource.data()), kVersionResource.size()), &v);
    return Format(v, false);
  }();
  return version.c_str();
}

std::string GetFileVersionText(const std::string& file, bool short_form) {
  plat::TFileVersionNumbers v;
  if (!plat::ReadFileVersion(file, &v)) return {};
  return Format(v, short_form);
}

}  // namespace kelm
