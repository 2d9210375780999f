// The appender of an occurrence chain: a word's new references written
// into its head block and the blocks that follow it.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/index/chains/occurrence_chain.h"

namespace kelm {

// Appends references of one word in increasing document order (the merge).
// Blocks are changed through the block store; errors are reported there.
class ChainAppender {
 public:
  // head: the word's head block, 0 for a word new to the index.
  void Begin(int32_t head, std::string_view word_for_errors = {});
  void Add(int32_t document, uint16_t paragraph, uint16_t word);
  // Writes the head; returns it (0 after an error). Added() references went in.
  int32_t Finish();
  int32_t Added() const { return added_; }

 private:
  void Close_Block(bool last);

  uint8_t data_[kChainMaxBlockLength] = {};  // the block being filled
  int32_t block_ = 0;      // its number, 0 while not yet taken
  int32_t link_ = 0;
  bool has_link_ = false;
  int32_t n_ = 0;
  int32_t previous_ = -1;  // newest document written, -1 none
  int32_t added_ = 0;
  bool failed_ = false;
};

}  // namespace kelm
