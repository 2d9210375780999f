// A find as the end-to-end hosts ask it: the locations of every document found.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "kelm632.h"
#include "tests/e2e/host_text.h"

namespace kelm::e2e {

// Runs the query on the open database; the result records' locations. An
// error is left in err for the caller to check.
inline std::set<std::string> Found_Locations(const std::string& query, char* err) {
  TQRB qrb{};
  Perform_Find(query.c_str(), 0, 0, &qrb, err);
  std::set<std::string> names;
  for (int32_t n = 1; n <= qrb.documents; ++n) {
    TDocumentSummary s;
    Get_Document_Record(n, &s, err);
    names.insert(Text(s.location, sizeof s.location));
  }
  return names;
}

}  // namespace kelm::e2e
