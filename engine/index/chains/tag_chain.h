// Tag chains: a document's reader checkpoints (one 24-byte record per 18
// display lines) in linked blocks of KELM.IXB, so browsing can resume reading
// in the middle of a long document.
//
// Checkpoints are TDocTag records (engine/input/doc_tag.h).
//
// Tag block (at most 2166 bytes):
//   0 int16 entries (1-90)   2 int32 next tag block (0 in the last)   6 entries
#pragma once

#include <cstdint>
#include <vector>

#include "engine/input/doc_tag.h"

namespace kelm {

constexpr int kDocTagSize = static_cast<int>(TDocTag::kSize);
constexpr int kDocTagRBA = TDocTag::kRBA;
constexpr int kDocTagP = TDocTag::kP;
constexpr int kTagsPerBlock = 90;
constexpr int16_t kTagBlockMaxLength = 2166;
constexpr int kTagLinesPerCheckpoint = 18;
constexpr int32_t kTagMinLines = 60;  // a complete document keeps tags from this many lines

inline bool Tag_Is_End_Mark(const uint8_t* rec) {
  for (int i = 0; i < 4; ++i)
    if (rec[kDocTagRBA + i]) return false;
  return rec[kDocTagP] == 0 && rec[kDocTagP + 1] == 0;
}

// Appends `count` checkpoints (24 bytes each, in line order) to the document's
// tag chain; `tag_head` is the record's TagHead (0: none yet), set when the
// first block is made. Errors are reported; the chain stays linked.
void Tag_Store_Chain(int32_t& tag_head, const uint8_t* tags, int32_t count);

// Reads the whole chain (24 bytes per checkpoint). False after error 2029.
bool Tag_Read_Chain(int32_t tag_head, std::vector<uint8_t>& out);

// Frees every block of the chain and sets tag_head to 0.
void Tag_Free_Chain(int32_t& tag_head);

}  // namespace kelm
