// One found document of the current result as the result records hold it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm {

// Held once per document of a large result and read field by field. The
// texts are the store's (Res_Keep_Text): good until it starts again or is freed.
struct TResultRecord {
  std::string_view path;      // stored name, at most 255 (details)
  std::string_view title;     // at most 150 (details)
  std::string_view shown;     // the path as a result list shows it, when shown_ready
  uint8_t details_loaded = 0;
  uint8_t shown_ready = 0;    // made with the details where that needs no instance state
  int32_t time_stamp = 0;     // DOS date-time (details)
  int32_t references = 0;     // of the document in CurrentRlist
  int32_t first_reference = 0;  // index in CurrentRlist
  int32_t last_reference = 0;
  int32_t document = 0;       // global document number
  int32_t words = 0;          // (details)
  uint8_t format = 0;         // TDocumentFormat (details)
  int32_t bytes = 0;          // (details)
  int32_t date_indexed = 0;   // (details)
  int32_t first_date = 0;     // (details)
  int32_t hits = 0;           // a run of adjacent words counts once
  int32_t relevance = 0;      // 20..100
};

}  // namespace kelm
