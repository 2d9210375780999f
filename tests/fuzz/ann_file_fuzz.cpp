// Takes the input as a .ANN file: the entries are read, their note texts
// fetched, the written form read back; it must give itself again, and no
// entry's text may come from outside the store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/retrieval/browse/annotations.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kelm::AnnoState s;
  s.base = "C:\\DOCS\\REPORT";
  kelm::Anno_Parse_File(text, s, nullptr);
  if (s.entries.size() > static_cast<size_t>(kelm::kAnnoMaxEntries)) abort();
  for (const kelm::TAnnoEntry& e : s.entries)
    if (kelm::Anno_Get_Text(s, e).size() > static_cast<size_t>(kelm::kAnnoTextMax)) abort();
  // A forged entry from the input's bytes reads only within the store.
  kelm::TAnnoEntry forged;
  for (size_t i = 0; i < forged.body.size() && i < size; ++i) forged.body[i] = data[i];
  if (kelm::Anno_Get_Text(s, forged).size() > static_cast<size_t>(kelm::kAnnoTextMax)) abort();

  const std::string written = Joined(kelm::Anno_File_Lines(s));
  kelm::AnnoState again;
  again.base = s.base;
  if (!kelm::Anno_Parse_File(written, again, nullptr)) abort();
  if (Joined(kelm::Anno_File_Lines(again)) != written) abort();
  return 0;
}
