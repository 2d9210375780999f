/*
 * Finds, inserts and lists the keys of one word tree, passing the work to the Vtree key functions
 * and reading their outcome from Vtree_Found and the error flag.
 */
#include "engine/index/vtree_word_tree.h"

#include "engine/core/error.h"
#include "engine/index/occurrence_chain.h"

namespace kelm {

bool VtreeWordTree::Find(std::string_view key, int32_t& data, int32_t& field) {
  data = field = 0;
  Vtree_Find_Key(h_, key, data, field);
  return Vtree_Found() && !Err_Flag();
}

void VtreeWordTree::Insert(std::string_view key, int32_t head, int32_t added) {
  ShortString k(key);
  Vtree_Insert_Key(h_, head, added, k);
}

void VtreeWordTree::Common_Keys(std::vector<std::string>& keys) {
  // Keys that begin with byte 1 are neighbours in key order, so the walk can stop at the first
  // other key.
  ShortString key("\1");
  int32_t data = 0, field = 0;
  Vtree_Find_Key_Or_Next(h_, key, data, field);
  while (Vtree_Found() && !Err_Flag() && key.view().size() > 0 && key.view()[0] == '\1') {
    if (data == kChainCommonWord) keys.emplace_back(key.view());
    Vtree_Next_Key(h_, data, field, key);
  }
}

}  // namespace kelm
