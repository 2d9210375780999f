/*
 * Builds the sub-find set from whichever result list is current at the call, or ends it.
 */
#include "engine/retrieval/query/sub_find.h"

#include "engine/index/database/doc_bitmap.h"
#include "engine/retrieval/results/current_list.h"

namespace kelm {

void Zud_Set_Sub_Find(bool on) {
  if (on)
    Zud_Start_Sub_Find(CurrentRlist());
  else
    Zud_End_Sub_Find();
}

}  // namespace kelm
