/*
 * Answers whether a format number is in a bitset that is filled on demand under a mutex. The first
 * query, or an explicit re-read, runs Build, which starts from fixed codes and adds those listed
 * in the user setting. Later queries only test a bit.
 */
#include "engine/input/bridges/viewer_formats.h"

#include <atomic>
#include <bitset>
#include <mutex>
#include <string_view>

#include "engine/core/strings/numbers.h"
#include "engine/core/config/reg_settings.h"

namespace kelm {
namespace {

constexpr int kViewerFormatMax = 71;

struct ViewerFormats {
  std::mutex mu;
  bool read = false;
  std::bitset<kViewerFormatMax + 1> set;
};
ViewerFormats& Formats() {
  static ViewerFormats f;
  return f;
}

// The caller holds f.mu. The reset comes first so that codes since dropped from the setting
// disappear on a rebuild.
void Build(ViewerFormats& f) {
  f.set.reset();
  for (int code : {2, 6, 20, 25, 30, 42, 49, 52, 57}) f.set.set(code);
  char buffer[256];
  const int32_t n = Reg_Read_Value(plat::RegRoot::kCurrentUser, "OPTIONS", "EXTRAWYSIWYG", "", sizeof buffer, buffer);
  std::string_view list(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // With "7,80" the first pass adds 7 and leaves "80", which is above 71 and skipped. The npos
    // case must be separate: npos + 1 wraps to 0 and would yield the same list forever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    int32_t code = 0;
    if (Str_To_Int(item, code) && code >= 0 && code <= kViewerFormatMax) f.set.set(static_cast<size_t>(code));
  }
  f.read = true;
}

}  // namespace

bool Wys_Is_Viewer_Format(int format) {
  if (format < 0 || format > kViewerFormatMax) return false;
  ViewerFormats& f = Formats();
  std::lock_guard<std::mutex> lock(f.mu);
  if (!f.read) Build(f);
  return f.set.test(static_cast<size_t>(format));
}

void Wys_Read_Extra_Formats() {
  ViewerFormats& f = Formats();
  std::lock_guard<std::mutex> lock(f.mu);
  Build(f);
}

}  // namespace kelm
