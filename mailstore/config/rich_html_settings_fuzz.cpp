// Reads the input as the rich-HTML settings file and writes it back: the
// settings read must be sound (choices inside their lists, resolutions of
// four places), and after one write the file must read back as written and
// write again to the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "mailstore/config/rich_html_settings.h"

namespace mail = kelm::mail;

namespace {

std::string Folder() {
  static std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/rhtm-fuzz-XXXXXX";
    return mkdtemp(t.data()) ? t : std::string();
  }();
  return dir;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Sound(const mail::RichHtmlSettings& s) {
  const auto in = [](int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
  return in(s.GraphicRasterType, mail::kGraphicTypeNames.size()) &&
         in(s.GraphicVectorType, mail::kGraphicTypeNames.size()) && in(s.TableBorder, mail::kTableBorderNames.size()) &&
         s.GraphicXRes.size() == 4 && s.GraphicYRes.size() == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = Folder();
  if (dir.empty()) return 0;
  const std::string path = dir + "/kelmrhtm.cfg";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  mail::RichHtmlSettings first;
  mail::LoadSettingsFromFile(path, &first);
  if (!Sound(first)) abort();
  if (mail::SaveSettingsToFile(path, first) != 0) abort();
  mail::RichHtmlSettings second;
  mail::LoadSettingsFromFile(path, &second);
  if (!Sound(second)) abort();
  if (mail::SaveSettingsToFile(path, second) != 0) abort();
  const std::string once = Slurp(path);
  mail::RichHtmlSettings third;
  mail::LoadSettingsFromFile(path, &third);
  if (!(third == second)) abort();
  if (mail::SaveSettingsToFile(path, third) != 0) abort();
  if (Slurp(path) != once) abort();
  unlink(path.c_str());
  return 0;
}
