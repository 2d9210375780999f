// Pages of the vocabulary trees: one block each, holding up to 60 items in key
// order behind an offset table.
//
// Page layout (little-endian, byte positions from 0):
//   0   int16  number of items m (0..60)
//   2   int32  leftmost child: the page of keys below the first item; 0 in a leaf
//   6   int16  x 60 offset table: entry i (1..60) at byte 4 + 2i is the offset of
//              item i; its kind byte lies at byte 125 + offset. While fewer than
//              60 items are held, entry m + 1 is the offset just past the last
//              item; a new page has every entry 1.
//   126        the items, one after another; the block ends after the last one.
//
// TVtreeItem on a page (the kind byte decides the form):
//   kind 1: int32 data reference; key                        key length + 6
//   kind 2: int32 data reference; int32 field; key           key length + 10
//   kind 3: int32 child (keys above this one); int32 data reference;
//           int32 field; key                                 key length + 14
// The key is a length byte and the characters. An item is written as kind 3
// when it has a child, else kind 2 when its field is not 0, else kind 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int kVtreeMaxItems = 60;
constexpr int kVtreePageHeader = 126;
constexpr int kVtreeItemCount = 0;
constexpr int kVtreeLeftmost = 2;
constexpr int kVtreeOffsetTable = 6;
static_assert(kVtreeOffsetTable + 2 * kVtreeMaxItems == kVtreePageHeader);

// An item as it travels in memory.
struct TVtreeItem {
  int32_t child = 0;
  int32_t data = 0;
  int32_t field = 0;
  ShortString key;
};

// Byte order of keys: by the first differing byte (unsigned); a prefix is smaller.
int Vtree_Compare_Keys(std::string_view a, std::string_view b);

int Vtree_Item_Kind(const TVtreeItem& item);
int Vtree_Item_Size(const TVtreeItem& item);

// A page read in place. Check() validates the count, every offset, kind and
// key length against the block (error 2029 with a detail when corrupt); the
// accessors assume a checked page.
class VtreePageView {
 public:
  VtreePageView() = default;
  VtreePageView(const uint8_t* bytes, int length) : p_(bytes), length_(length) {}
  bool Check(int max_key_length, int32_t block) const;

  int Count() const;
  int32_t Leftmost() const;
  // Item i (1..Count()).
  std::string_view Key(int i) const;
  int32_t Child(int i) const;
  int32_t Data(int i) const;
  int32_t Field(int i) const;
  TVtreeItem Item(int i) const;

 private:
  const uint8_t* At(int i) const;  // the kind byte of item i
  const uint8_t* p_ = nullptr;
  int length_ = 0;
};

// A page taken apart for editing; Encode() gives its exact block bytes.
struct VtreePage {
  int32_t leftmost = 0;
  std::vector<TVtreeItem> items;

  static VtreePage Decode(const VtreePageView& view);
  std::vector<uint8_t> Encode() const;
};

// In-place edits of the page in a block (through Blk_Write_Block, so the
// block grows or shrinks to the new length). i counts from 1.
bool Vtree_Page_Insert(int32_t block, int i, const TVtreeItem& item);
bool Vtree_Page_Remove(int32_t block, int i);
bool Vtree_Page_Replace(int32_t block, int i, const TVtreeItem& item);

}  // namespace kelm
