// The merge's view of the word tree (tree 1) on the vocabulary trees.
#pragma once

#include "engine/index/update/index_merge.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

class VtreeWordTree final : public ChainWordTree {
 public:
  explicit VtreeWordTree(TVtreeHandle& words) : h_(words) {}
  bool Find(std::string_view key, int32_t& data, int32_t& field) override;
  void Insert(std::string_view key, int32_t head, int32_t added) override;
  void Common_Keys(std::vector<std::string>& keys) override;

 private:
  TVtreeHandle& h_;
};

}  // namespace kelm
