/*
 * Reads, checks and edits the pages of a vocabulary tree, each an offset table followed by packed
 * items in one block. VtreePageView reads items in place, and its accessors trust the bytes, so
 * Check has to pass first. VtreePage takes a page apart into items and packs them again, while the
 * Vtree_Page functions shift bytes inside the block itself. Both ways of writing use PutItem for
 * the item bytes and RebuildTable for the offsets, so the layout rules sit in those two helpers.
 */
#include "engine/index/vocabulary/vtree_page.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_header.h"

namespace kelm {

int Vtree_Compare_Keys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // An empty view may have a null data pointer, so memcmp is skipped when nothing is shared. For
  // "ab" and "abc" the two shared bytes are equal and the shorter length decides, giving -1.
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int Vtree_Item_Kind(const TVtreeItem& item) {
  // The child is tested first because only kind 3 has room for one; such an item stores its field
  // even when that is 0.
  if (item.child != 0) return 3;
  return item.field != 0 ? 2 : 1;
}

int Vtree_Item_Size(const TVtreeItem& item) {
  static constexpr int kFixed[4] = {0, 6, 10, 14};
  return kFixed[Vtree_Item_Kind(item)] + static_cast<int>(item.key.size());
}

namespace {

// The fixed part counts the kind byte and the key length byte: 1 + 4 + 1 = 6 for kind 1, with 4
// more for each further int32. Any other kind also gives 14, so Check tests the kind before
// calling this.
int FixedSize(int kind) { return kind == 1 ? 6 : kind == 2 ? 10 : 14; }

void Corrupt(const char* what, int32_t block) {
  Blk_Report_Corrupt(std::string(what) + " block " + std::to_string(block));
}

}  // namespace

bool VtreePageView::Check(int max_key_length, int32_t block) const {
  if (!p_ || length_ < kVtreePageHeader) {
    Corrupt("(2) short page", block);
    return false;
  }
  const int m = LoadLeI16(p_ + kVtreeItemCount);
  if (m < 0 || m > kVtreeMaxItems) {
    Corrupt("(1) item count", block);
    return false;
  }
  for (int i = 1; i <= m; ++i) {
    const int off = LoadLeI16(p_ + 4 + 2 * i);
    const int pos = 125 + off;
    // This keeps the kind byte inside the block before it is read; the kind then gives the fixed
    // size, and only after that test can the key length byte be read.
    if (off < 1 || 126 + off >= length_) {
      Corrupt("(2) item offset", block);
      return false;
    }
    const int kind = p_[pos];
    if (kind < 1 || kind > 3) {
      Corrupt("(3) item kind", block);
      return false;
    }
    const int fixed = FixedSize(kind);
    if (pos + fixed > length_) {
      Corrupt("(4) item size", block);
      return false;
    }
    const int klen = p_[pos + fixed - 1];
    if (klen > max_key_length || pos + fixed + klen > length_) {
      Corrupt("(5) key length", block);
      return false;
    }
  }
  return true;
}

int VtreePageView::Count() const { return LoadLeI16(p_ + kVtreeItemCount); }
int32_t VtreePageView::Leftmost() const { return LoadLeI32(p_ + kVtreeLeftmost); }
const uint8_t* VtreePageView::At(int i) const { return p_ + 125 + LoadLeI16(p_ + 4 + 2 * i); }

std::string_view VtreePageView::Key(int i) const {
  const uint8_t* a = At(i);
  // The key length is the last byte of the fixed part, so k points at it and the characters start
  // one byte later.
  const uint8_t* k = a + FixedSize(a[0]) - 1;
  return std::string_view(reinterpret_cast<const char*>(k + 1), k[0]);
}
int32_t VtreePageView::Child(int i) const {
  const uint8_t* a = At(i);
  return a[0] == 3 ? LoadLeI32(a + 1) : 0;
}
int32_t VtreePageView::Data(int i) const {
  const uint8_t* a = At(i);
  // In kind 3 the child takes bytes 1 to 4, which moves the data from byte 1 to 5 and the field
  // from 5 to 9.
  return LoadLeI32(a + (a[0] == 3 ? 5 : 1));
}
int32_t VtreePageView::Field(int i) const {
  const uint8_t* a = At(i);
  if (a[0] == 1) return 0;
  return LoadLeI32(a + (a[0] == 3 ? 9 : 5));
}
TVtreeItem VtreePageView::Item(int i) const {
  TVtreeItem it;
  it.child = Child(i);
  it.data = Data(i);
  it.field = Field(i);
  it.key = Key(i);
  return it;
}

VtreePage VtreePage::Decode(const VtreePageView& view) {
  VtreePage page;
  page.leftmost = view.Leftmost();
  const int m = view.Count();
  // Leaves room for one more item, so a single insertion after decoding needs no reallocation.
  page.items.reserve(m + 1);
  for (int i = 1; i <= m; ++i) page.items.push_back(view.Item(i));
  return page;
}

namespace {

// Writes the item at `a` (its kind byte); returns its size.
int PutItem(uint8_t* a, const TVtreeItem& it) {
  const int kind = Vtree_Item_Kind(it);
  a[0] = static_cast<uint8_t>(kind);
  uint8_t* q = a + 1;
  if (kind == 3) {
    StoreLe32(q, it.child);
    q += 4;
  }
  StoreLe32(q, it.data);
  q += 4;
  if (kind >= 2) {
    StoreLe32(q, it.field);
    q += 4;
  }
  q[0] = static_cast<uint8_t>(it.key.size());
  if (!it.key.empty()) std::memcpy(q + 1, it.key.data(), it.key.size());
  return Vtree_Item_Size(it);
}

int StoredSize(const uint8_t* a) {
  const int fixed = FixedSize(a[0]);
  return fixed + a[fixed - 1];
}

// The items lie one after another from byte 126: the table follows from them.
void RebuildTable(uint8_t* p, int m) {
  // Offsets count from byte 125, so the first item has offset 1. If it is kind 1 with a
  // three-letter key it takes 9 bytes, and the second item gets offset 10, byte 135.
  int off = 1;
  for (int i = 1; i <= kVtreeMaxItems; ++i) StoreLe16(p + 4 + 2 * i, 1);
  for (int i = 1; i <= m; ++i) {
    StoreLe16(p + 4 + 2 * i, off);
    off += StoredSize(p + 125 + off);
  }
  // A full page has no entry 61: its place would be byte 4 + 122 = 126, the kind byte of the first
  // item.
  if (m < kVtreeMaxItems) StoreLe16(p + 4 + 2 * (m + 1), off);
}

}  // namespace

bool Vtree_Page_Insert(int32_t block, int i, const TVtreeItem& item) {
  int16_t length = 0;
  const uint8_t* old = Blk_Read_Block(block, length);
  if (!old) return false;
  const int m = LoadLeI16(old);
  if (i < 1 || i > m + 1) Err_Internal("HwVtree-05");
  if (m + 1 > kVtreeMaxItems) Err_Internal("HwVtree-06");
  // With i = m + 1 the item is appended at the end of the block, and the memmove below moves
  // nothing.
  const int at = i <= m ? 125 + LoadLeI16(old + 4 + 2 * i) : length;
  const int size = Vtree_Item_Size(item);
  if (length + size > kBlkMaxLength) Err_Internal("HwVtree-07");
  uint8_t* p = Blk_Write_Block(block, static_cast<int16_t>(length + size));
  if (!p) return false;
  std::memmove(p + at + size, p + at, length - at);
  PutItem(p + at, item);
  StoreLe16(p, m + 1);
  RebuildTable(p, m + 1);
  return true;
}

bool Vtree_Page_Remove(int32_t block, int i) {
  int16_t length = 0;
  uint8_t* p = Blk_Read_Block(block, length);
  if (!p) return false;
  const int m = LoadLeI16(p);
  if (i == 0) Err_Internal("HwVtree-03");
  if (i < 0 || i > m) Err_Internal("HwVtree-04");
  const int at = 125 + LoadLeI16(p + 4 + 2 * i);
  const int size = StoredSize(p + at);
  // The full length is kept until the tail has been moved down; the last call then cuts the block.
  p = Blk_Write_Block(block, length);  // marks it changed
  if (!p) return false;
  std::memmove(p + at, p + at + size, length - at - size);
  StoreLe16(p, m - 1);
  RebuildTable(p, m - 1);
  return Blk_Write_Block(block, static_cast<int16_t>(length - size)) != nullptr;
}

bool Vtree_Page_Replace(int32_t block, int i, const TVtreeItem& item) {
  int16_t length = 0;
  uint8_t* p = Blk_Read_Block(block, length);
  if (!p) return false;
  const int at = 125 + LoadLeI16(p + 4 + 2 * i);
  // With kind and size unchanged no other item moves, so the offset table stays valid.
  if (p[at] == Vtree_Item_Kind(item) && StoredSize(p + at) == Vtree_Item_Size(item)) {
    p = Blk_Write_Block(block, length);
    if (!p) return false;
    PutItem(p + at, item);
    return true;
  }
  // After the removal m - 1 items are left, so inserting at i is still in range even when i was
  // the last item.
  return Vtree_Page_Remove(block, i) && Vtree_Page_Insert(block, i, item);
}

std::vector<uint8_t> VtreePage::Encode() const {
  const int m = static_cast<int>(items.size());
  if (m > kVtreeMaxItems) Err_Internal("HwVtree-06");
  int length = kVtreePageHeader;
  for (const auto& it : items) length += Vtree_Item_Size(it);
  std::vector<uint8_t> b(length, 0);
  StoreLe16(b.data() + kVtreeItemCount, m);
  StoreLe32(b.data() + kVtreeLeftmost, leftmost);
  int off = 1;
  for (const TVtreeItem& it : items) off += PutItem(b.data() + 125 + off, it);
  RebuildTable(b.data(), m);
  return b;
}

}  // namespace kelm
