// Reads the input as a profile file and edits it: writing must keep every
// line, and an edit must read back as made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/ini_document.h"

namespace ini = kelm::plat::ini;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ini::Document doc;
  doc.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string once = doc.Serialise();
  ini::Document again;
  again.Parse(once);
  if (again.Serialise() != once || again.lines().size() != doc.lines().size()) abort();

  std::vector<std::string> sections = doc.Sections();
  std::string section = sections.empty() ? std::string("S") : sections.front();
  doc.Set(section, "fuzz key", "value");
  const ini::Line* line = doc.Find(section, "FUZZ KEY");
  if (!line || line->value != "value") abort();
  doc.DeleteKey(section, "fuzz key");
  if (doc.Find(section, "fuzz key")) abort();
  doc.DeleteSection(section);
  if (doc.HasSection(section)) abort();
  return 0;
}
