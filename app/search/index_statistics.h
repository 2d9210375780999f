// The statistics of one index that the home page shows, read from the first
// 431 bytes of its KELM.IXB (the index header):
//   34  created       DOS date-time (uint32)
//   38  last updated  DOS date-time (uint32)
//   325 documents     int32
//   329, 333          counts 2 and 3, int32
//   337               count 4, uint16
#pragma once

#include <cstdint>
#include <string>

#include "app/components/kelm_engine.h"

namespace kelm {

constexpr size_t kIndexHeaderRead = 431;

struct TKELMIndexStatistics {
  // Reads the header of folder + "KELM.IXB"; a missing or short file leaves
  // the unreadable values (dates -1, counts 0, valid false).
  explicit TKELMIndexStatistics(const std::string& folder);
  TDateTime created = -1;
  TDateTime last_updated = -1;
  int32_t documents = 0;
  int32_t count2 = 0, count3 = 0;
  uint16_t count4 = 0;
  std::string folder;
  bool valid = false;
};

// The empty remains of a first run that failed: a header counting no
// documents and the run journal's error with no finish.
bool IndexHoldsAFailedFirstRun(const std::string& folder);
// Whether the folder holds an index a search can use: KELM.IXC, a readable
// header, and not a failed first run.
bool IndexIsBuilt(const std::string& folder);
// Whether any folder of a comma-separated list holds a built index.
bool AnyIndexBuilt(const std::string& folders);

}  // namespace kelm
