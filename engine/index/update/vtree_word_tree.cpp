/*
 * Adapts the vocabulary tree to the interface the merge expects, turning the tree's global found
 * and error state into a return value.
 */
#include "engine/index/update/vtree_word_tree.h"

#include "engine/core/error.h"
#include "engine/index/chains/occurrence_chain.h"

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
  Vtree_Walk_Keys(h_, ShortString("\1"), [&](const ShortString& key, int32_t data, int32_t) {
    // A key without the leading \1 returns false to end the walk; the collected keys keep that
    // prefix.
    if (key.empty() || key[0] != '\1') return false;
    if (data == kChainCommonWord) keys.emplace_back(key.view());
    return true;
  });
}

}  // namespace kelm
