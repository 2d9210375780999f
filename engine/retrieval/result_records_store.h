// The result-record store of an instance, for the modules of the result list
// (the sort reorders it in place). Others use result_records.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/retrieval/result_records.h"

namespace kelm {

struct ResultStoreState {
  std::vector<TResultRecord> records;  // records 1..M made so far
  int32_t cursor = 1;                  // first reference of CurrentRlist not in a record
};

ResultStoreState& Res_State();

}  // namespace kelm
