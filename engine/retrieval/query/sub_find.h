// Set_Sub_Find: limits later finds to the documents of the current result
// list (the document bit set of engine/index/database/doc_bitmap.h holds them).
#pragma once

namespace kelm {

// On: the set is made from the current result list (any previous one freed
// first); off frees it.
void Zud_Set_Sub_Find(bool on);

}  // namespace kelm
