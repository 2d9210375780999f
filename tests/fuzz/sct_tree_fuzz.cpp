// Takes the input as a KELM.SCT file: the tree is built, saved, edited at
// positions taken from the input and saved again. The saved form must read
// back to itself, levels stay within 1..6 and no edit leaves the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/retrieval/query/saved_queries.h"
#include "tests/fuzz/text_lines.h"

namespace {

std::vector<std::string> Reload(const std::vector<std::string>& lines) {
  std::vector<kelm::TSctEntry> entries;
  kelm::SctLoader loader(entries);
  for (const std::string& l : lines) loader.Line(l);
  loader.Finish();
  return kelm::Sct_Save_Lines(entries);
}

void Check(const std::vector<kelm::TSctEntry>& entries) {
  if (entries.size() > static_cast<size_t>(kelm::kSctMaxEntries)) abort();
  for (const kelm::TSctEntry& e : entries)
    if (e.level < 1 || e.level > kelm::kSctLevelMax) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::StateSet set;
  kelm::SetCurrentStateSet(&set);
  kelm::SctState& s = kelm::Sct_State();
  s.loaded = true;
  kelm::SctLoader loader(s.entries);
  for (std::string_view line : kelm::fuzz::Text_Lines(data, size)) loader.Line(line);
  loader.Finish();
  Check(s.entries);
  const std::vector<std::string> saved = kelm::Sct_Save_Lines(s.entries);
  if (Reload(saved) != saved) abort();

  // Edits at numbers taken from the input, in and out of range; the record
  // is the input's first bytes.
  uint8_t record[kelm::kSctApiEntrySize];
  std::memset(record, 0, sizeof record);
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  for (size_t i = 0; i + 1 < size && i < 32; i += 2) {
    kelm::Err_Set_Flag(false);
    const int32_t n = static_cast<int8_t>(data[i]);
    switch (data[i + 1] % 5) {
      case 0: kelm::Sct_Insert_After(n, record); break;
      case 1: kelm::Sct_Replace(n, record); break;
      case 2: kelm::Sct_Move(n, 0); break;
      case 3: kelm::Sct_Move(n, data[i + 1] % 9); break;
      default: kelm::Sct_Get_Api_Entry(n, record); break;
    }
    Check(s.entries);
  }
  kelm::Sct_Clamp_Levels(s.entries);
  const std::vector<std::string> edited = kelm::Sct_Save_Lines(s.entries);
  if (Reload(edited) != edited) abort();
  kelm::SetCurrentStateSet(nullptr);
  return 0;
}
