/*
 * Extends a word's chain of references, oldest first within a block. Each reference is a word
 * number, a paragraph number and a closing number: the difference to the next document, or the
 * document itself for the newest reference. Begin copies the head block into data_ and takes that
 * last document off, Add writes a difference in its place, and Finish puts the new last document
 * on and writes the head. Once failed_ is set, Add does nothing and Finish returns 0.
 */
#include "engine/index/chains/chain_appender.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/store/block_store.h"

namespace kelm {

void ChainAppender::Begin(int32_t head, std::string_view word_for_errors) {
  std::memset(data_, 0, sizeof data_);
  block_ = 0;
  link_ = 0;
  has_link_ = false;
  n_ = 0;
  previous_ = -1;
  added_ = 0;
  failed_ = false;
  if (head <= 0) return;
  int16_t length = 0;
  const uint8_t* bytes = Blk_Read_Block(head, length);
  if (!bytes) {
    failed_ = true;
    return;
  }
  if (length >= 2 && (Chain_Header_Word(bytes) & 0x7FFF) > kChainCorruptHeadNibbles) {
    // A damaged head: reported as corruption rather than ending the engine.
    const uint16_t h = Chain_Header_Word(bytes);
    Err_Report(kErrCorruptIndex, "HwIndex-704/" + std::to_string(h) + "/" + std::to_string(head) + "/" +
                                     std::to_string(h & 0x7FFF) + "/" + std::string(word_for_errors) +
                                     " Index file corruption detected");
    failed_ = true;
    return;
  }
  ChainBlockHeader pb;
  if (!Chain_Parse_Block(head, bytes, length, data_, pb)) {
    failed_ = true;
    return;
  }
  block_ = head;
  link_ = pb.link;
  has_link_ = pb.has_link;
  n_ = pb.n;
  if (n_ > 0) {
    uint32_t last = 0;
    // The read also takes the number off n_, leaving the newest reference open: with 5 stored and
    // 9 added, Add closes it with 4. The range keeps the cast exact and previous_ clear of -1.
    if (!Chain_Read_Checked(data_, n_, last) || last < 1 || last > 0x7FFFFFFF) {
      Chain_Report_Corrupt(head, "bad newest document");
      failed_ = true;
      return;
    }
    previous_ = static_cast<int32_t>(last);
  }
}

void ChainAppender::Add(int32_t document, uint16_t paragraph, uint16_t word) {
  if (failed_) return;
  if (previous_ >= 0) {
    if (document < previous_) {
      // The chain's newest document lies above the merged one: a damaged head.
      Chain_Report_Corrupt(block_, "newest document above the merged one");
      failed_ = true;
      return;
    }
    Nib_Write_Number(data_, n_, static_cast<uint32_t>(document - previous_));
    // Tested only after a difference, so a closed block ends on a whole reference and the next one
    // starts with a word number.
    if (n_ >= kChainCloseNibbles) {
      Close_Block(false);
      if (failed_) return;
    }
  }
  Nib_Write_Number(data_, n_, word);
  Nib_Write_Number(data_, n_, paragraph);
  previous_ = document;
  ++added_;
}

void ChainAppender::Close_Block(bool last) {
  if (n_ > kChainMaxNibbles) Err_Internal("HwIndex-51 " + std::to_string(n_));
  const int16_t length = Chain_Block_Length(n_, has_link_);
  if (length > kChainMaxBlockLength)
    Err_Internal((last ? "HwIndex-701/" : "HwIndex-702/") + std::to_string(length));
  // A head that was loaded is rewritten under its own number; otherwise the store hands out a
  // number through block_, which the next block links to.
  uint8_t* out = block_ ? Blk_Write_Block(block_, length) : Blk_New_Block(length, block_);
  if (!out) {
    failed_ = true;
    return;
  }
  Chain_Write_Header(out, n_, has_link_, link_);
  const int offset = has_link_ ? 6 : 2;
  std::memcpy(out + offset, data_, static_cast<size_t>(length - offset));
  if (last) return;
  // The closed block becomes the older neighbour of a fresh head.
  link_ = block_;
  has_link_ = true;
  block_ = 0;
  n_ = 0;
  std::memset(data_, 0, sizeof data_);
}

int32_t ChainAppender::Finish() {
  if (failed_) return 0;
  if (previous_ >= 0) Nib_Write_Number(data_, n_, static_cast<uint32_t>(previous_));
  Close_Block(true);
  return failed_ ? 0 : block_;
}

}  // namespace kelm
