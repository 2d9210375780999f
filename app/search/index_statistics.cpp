#include "app/search/index_statistics.h"

#include <cstring>
#include <fstream>

#include "app/components/kelm_document.h"

namespace kelm {

namespace {

template <typename T>
T At(const char* header, size_t offset) {
  T v;
  std::memcpy(&v, header + offset, sizeof v);
  return v;
}

TDateTime DateOrNone(uint32_t stamp) {
  const TDateTime d = DosToDateTime(stamp);
  return d == 0 ? -1 : d;
}

}  // namespace

TKELMIndexStatistics::TKELMIndexStatistics(const std::string& index_folder) : folder(index_folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "KELM.IXB";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  char header[kIndexHeaderRead];
  if (!in.read(header, sizeof header)) return;  // short: unreadable
  created = DateOrNone(At<uint32_t>(header, 34));
  last_updated = DateOrNone(At<uint32_t>(header, 38));
  documents = At<int32_t>(header, 325);
  count2 = At<int32_t>(header, 329);
  count3 = At<int32_t>(header, 333);
  count4 = At<uint16_t>(header, 337);
  valid = true;
}

}  // namespace kelm
