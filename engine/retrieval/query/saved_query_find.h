// The saved-query find: an entry of the saved-query tree run with its
// subtree. An ORed entry stands for the union of its own query and those of
// the entries below it, where an entry that is not ORed gives its own query
// but closes its subtree. Each entry's query runs under the entry's document
// filter; a caller's query joins the result by AND or NOT.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/retrieval/results/query_result_block.h"
#include "platform/win/win_types.h"

namespace kelm {

// The work of Perform_SCT_Find: entry is 1-based (error 2000 outside the
// tree); flags as for Perform_Find, bit 2 joining the query by AND.
void Find_Perform_SCT(int32_t entry, std::string_view query, uint8_t flags, plat::HWND progress_window,
                      TQRB* qrb);
// The find itself (no database test): entry is the 0-based index.
void Qry_Perform_SCT_Find(size_t entry, std::string_view query, bool and_query);

}  // namespace kelm
