// Reads arbitrary bytes as an OLE property-set stream of either kind: the
// summary never grows past its size, the title past 150 characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_property_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool document : {false, true}) {
    std::string summary;
    Ole2_Read_Property_Set(bytes, document, true, true, summary);
    if (summary.size() > kOleSummaryMax || Rdr().DocumentTitle.size() > kOleTitleMax) std::abort();
  }
  return 0;
}
