/*
 * Reads a table from a node's blocks and hands out single cells by row and column tag. Open
 * gathers the heap pages through ReadData, checks the table header that HeapItem finds there,
 * counts the rows in the row index and records where each row lies in the matrix. Cell works from
 * those recorded positions, so it finds rows only after Open has succeeded, and goes back to the
 * file just for values kept in a subnode. The subnode functions flatten a subnode list into
 * entries, which Open and Cell search by identifier.
 */
#include "platform/mapi/pst_table_context.h"

#include "platform/mapi/pst_layout.h"

namespace kelm::plat::mapi {

using namespace pst_layout;

namespace {

// Bounds against damaged lists: block lists nest two deep (XXBLOCK, XBLOCK),
// subnode lists one (SIBLOCK, SLBLOCK), a row index's B-tree a few levels.
constexpr int kMaxListDepth = 2;
// The level count is a byte read from the file and could claim 255, so CountRows also counts its
// own depth against this bound.
constexpr int kMaxIndexLevels = 8;
// Caps the decoded bytes gathered for one node at 33554432; CountRows uses the same number as its
// cap on rows.
constexpr size_t kMaxTableBytes = 32u << 20;

// Variable-size values are kept by HNID (a HID, or a subnode's NID).
bool IsVariable(uint16_t type) {
  return type == 0x001E || type == 0x001F || type == 0x0102 || type == 0x0048 || type == 0x000D ||
         (type & 0x1000) != 0;
}

// Zero passes this test as well, but HeapItem then refuses it because its item index is 0.
bool IsHid(uint32_t hnid) { return (hnid & 0x1F) == 0; }

}  // namespace

// An index block is flattened by one recursive call per leaf. On failure the output may already
// hold entries of earlier leaves, so it counts only when the result is true.
bool ReadPstSubNodes(const PstCheck& file, uint64_t sub_bid, std::vector<PstSubNodeEntry>* out) {
  const KindLayout& L = LayoutOf(file.kind());
  out->clear();
  std::string b;
  if (sub_bid == 0 || !file.ReadBlockOf(sub_bid, &b) || b.size() < L.sl_header) return false;
  const uint16_t head = LoadLe16(b.data());
  const size_t count = LoadLe16(b.data() + 2);
  if (head == kSubNodeIndex) {
    const size_t entry = 2 * L.int_size;  // nid, bid of an SLBLOCK
    if (L.sl_header + count * entry > b.size()) return false;
    std::vector<PstSubNodeEntry> leaf;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t child = IntOf(file.kind(), b, L.sl_header + i * entry + L.int_size);
      std::string c;
      // Only one level of index: a child must be a leaf list.
      if (!file.ReadBlockOf(child, &c) || c.size() < 2 || LoadLe16(c.data()) != kSubNodeList ||
          !ReadPstSubNodes(file, child, &leaf))
        return false;
      out->insert(out->end(), leaf.begin(), leaf.end());
    }
    return true;
  }
  if (head != kSubNodeList || L.sl_header + count * L.sl_entry > b.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = L.sl_header + i * L.sl_entry;
    PstSubNodeEntry e;
    // The identifier is the low 32 bits of a field int_size bytes wide. With an int_size of 8 the
    // two block identifiers follow at bytes 8 and 16 of the entry.
    e.nid = LoadLe32(b.data() + at);
    e.node.data_bid = IntOf(file.kind(), b, at + L.int_size);
    e.node.sub_bid = IntOf(file.kind(), b, at + 2 * L.int_size);
    out->push_back(e);
  }
  return true;
}

bool FindPstSubNode(const PstCheck& file, uint64_t sub_bid, uint32_t nid, PstSubNode* out) {
  std::vector<PstSubNodeEntry> entries;
  if (!ReadPstSubNodes(file, sub_bid, &entries)) return false;
  for (const PstSubNodeEntry& e : entries) {
    if (e.nid == nid) {
      *out = e.node;
      return true;
    }
  }
  return false;
}

// The data blocks of a node, decoded, through its XBLOCKs.
bool PstTable::ReadData(uint64_t bid, std::vector<std::string>* blocks, size_t* total, int depth) const {
  // The depth counts the list blocks above this one. An XXBLOCK is accepted only at depth 0, its
  // XBLOCKs come at depth 1 and their data blocks at depth 2, where the recursion ends.
  const KindLayout& L = LayoutOf(file_.kind());
  std::string b;
  if (!file_.ReadBlockOf(bid, &b)) return false;
  if (!(bid & kInternalBid)) {
    switch (file_.crypt_method()) {
      case kCryptNone:
        break;
      case kCryptPermute:
        for (char& c : b) c = static_cast<char>(kPermuteDecode[static_cast<uint8_t>(c)]);
        break;
      default:
        return false;
    }
    *total += b.size();
    // The total runs across the whole recursion, so many small blocks are stopped as surely as one
    // large one.
    if (*total > kMaxTableBytes) return false;
    blocks->push_back(std::move(b));
    return true;
  }
  if (depth >= kMaxListDepth || b.size() < 8) return false;
  const uint16_t head = LoadLe16(b.data());
  const size_t count = LoadLe16(b.data() + 2);
  if ((head != kXBlock && head != kXXBlock) || (head == kXXBlock && depth > 0)) return false;
  if (8 + count * L.x_entry > b.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t child = IntOf(file_.kind(), b, 8 + i * L.x_entry);
    // An XBLOCK names data blocks, an XXBLOCK XBLOCKs.
    if (((child & kInternalBid) != 0) != (head == kXXBlock)) return false;
    if (!ReadData(child, blocks, total, depth + 1)) return false;
  }
  return true;
}

// A HID holds the page in its high 16 bits and a 1-based item index in the 11 bits above the low
// five: 0x00010040 is item 2 of page 1. The page's first two bytes locate its map, whose offsets
// start after four bytes; item 2 lies between the offsets at map + 6 and map + 8.
bool PstTable::HeapItem(uint32_t hid, std::string* out) const {
  if (!IsHid(hid)) return false;
  const size_t index = (hid >> 5) & 0x7FF, page = hid >> 16;
  if (index == 0 || page >= heap_.size()) return false;
  const std::string& pg = heap_[page];
  if (pg.size() < 4) return false;
  const size_t map = LoadLe16(pg.data());
  if (map + 4 > pg.size() || index > LoadLe16(pg.data() + map)) return false;
  const size_t at = map + 4 + 2 * (index - 1);
  if (at + 4 > pg.size()) return false;
  const size_t from = LoadLe16(pg.data() + at), to = LoadLe16(pg.data() + at + 2);
  // Items lie before the map, so an item that reaches into it is damaged.
  if (from > to || to > map) return false;
  out->assign(pg, from, to - from);
  return true;
}

// The number of entries of the row index's leaves (key and row number);
// the levels above hold a key and the HID of the level below.
bool PstTable::CountRows(uint32_t hid, int levels, size_t key, size_t value, size_t* count, int depth) const {
  std::string item;
  if (!HeapItem(hid, &item)) return false;
  // A leaf entry is key plus value, an upper entry key plus a 4-byte HID. With key and value of 4
  // bytes each, an 80-byte leaf adds 10 rows.
  const size_t entry = key + (levels == 0 ? value : 4);
  if (entry == 0 || item.size() % entry) return false;
  if (levels == 0) {
    *count += item.size() / entry;
    return *count <= kMaxTableBytes;
  }
  if (depth >= kMaxIndexLevels) return false;
  for (size_t at = 0; at < item.size(); at += entry)
    if (!CountRows(LoadLe32(item.data() + at + key), levels - 1, key, value, count, depth + 1)) return false;
  return true;
}

// Appends to the members without clearing them, so it expects a newly constructed table.
bool PstTable::Open(const PstSubNode& node) {
  sub_bid_ = node.sub_bid;
  size_t total = 0;
  if (!ReadData(node.data_bid, &heap_, &total, 0) || heap_.empty()) return false;
  const std::string& first = heap_[0];
  if (first.size() < kHeapHeader || LoadLe16(first.data() + 2) != kHeapTc) return false;
  std::string info;
  if (!HeapItem(LoadLe32(first.data() + kHeapRoot), &info) || info.size() < kTcInfoFixed || static_cast<uint8_t>(info[0]) != kTcSig)
    return false;
  const size_t ncols = static_cast<uint8_t>(info[kTcColumns]);
  if (info.size() < kTcInfoFixed + ncols * kTcColumn) return false;
  ceb_at_ = LoadLe16(info.data() + kTcEnd1);
  row_size_ = LoadLe16(info.data() + kTcEndBitmap);
  // The bitmap fills the end of the row and needs a bit per column: 10 columns take (10 + 7) / 8 =
  // 2 bytes.
  if (row_size_ == 0 || ceb_at_ > row_size_ || row_size_ - ceb_at_ < (ncols + 7) / 8) return false;
  for (size_t i = 0; i < ncols; ++i) {
    const size_t at = kTcInfoFixed + i * kTcColumn;
    Column c{LoadLe32(info.data() + at), LoadLe16(info.data() + at + 4), static_cast<uint8_t>(info[at + 6]), static_cast<uint8_t>(info[at + 7])};
    // Cell indexes the row without further checks, relying on each column's value and bitmap byte
    // lying inside it.
    if (c.offset + c.size > ceb_at_ || c.bit / 8 >= row_size_ - ceb_at_) return false;
    columns_.push_back(c);
  }
  // How many rows the row index holds.
  size_t count = 0;
  std::string bth;
  const uint32_t row_index = LoadLe32(info.data() + kTcRowIndex);
  if (!HeapItem(row_index, &bth) || bth.size() < kBthHeader || static_cast<uint8_t>(bth[0]) != kBthSig) return false;
  const size_t key = static_cast<uint8_t>(bth[1]), value = static_cast<uint8_t>(bth[2]);
  const uint32_t root = LoadLe32(bth.data() + 4);
  if (root != 0 && (key == 0 || !CountRows(root, static_cast<uint8_t>(bth[3]), key, value, &count, 0)))
    return false;
  // The row matrix: a heap item, or a subnode whose blocks each hold whole rows.
  const uint32_t rows = LoadLe32(info.data() + kTcRows);
  // A table without rows is sound and opens even when it names no matrix.
  if (count == 0) return true;
  if (rows == 0) return false;
  if (IsHid(rows)) {
    std::string m;
    if (!HeapItem(rows, &m)) return false;
    matrix_.push_back(std::move(m));
  } else {
    PstSubNode sub;
    total = 0;
    if (!FindPstSubNode(file_, sub_bid_, rows, &sub) || !ReadData(sub.data_bid, &matrix_, &total, 0)) return false;
  }
  // Rows are numbered in matrix order; the row index supplies only their count. A row never spans
  // blocks: with rows of 100 bytes, a block of 8176 gives 81 rows and its last 76 bytes are passed
  // over.
  for (size_t b = 0; b < matrix_.size() && rows_.size() < count; ++b)
    for (size_t at = 0; at + row_size_ <= matrix_[b].size() && rows_.size() < count; at += row_size_)
      rows_.push_back({b, at});
  if (rows_.size() < count) {  // the matrix is cut short
    rows_.clear();
    return false;
  }
  return true;
}

PstCell PstTable::Cell(size_t row, uint32_t tag, std::string* value) const {
  if (row >= rows_.size()) return PstCell::kAbsent;
  const std::string& block = matrix_[rows_[row].block];
  const size_t at = rows_[row].offset;
  for (const Column& c : columns_) {
    if (c.tag != tag) continue;
    // Bits count from the high end of each byte: bit 10 is mask 0x20 of the second byte. An absent
    // cell leaves the caller's string untouched.
    if (!(static_cast<uint8_t>(block[at + ceb_at_ + c.bit / 8]) & (0x80 >> (c.bit % 8)))) return PstCell::kAbsent;
    if (!IsVariable(static_cast<uint16_t>(tag & 0xFFFF))) {
      value->assign(block, at + c.offset, c.size);
      return PstCell::kValue;
    }
    if (c.size != 4) return PstCell::kDamaged;
    const uint32_t hnid = LoadLe32(block.data() + at + c.offset);
    value->clear();
    // A zero HNID in a cell marked present is an empty value, not a missing one.
    if (hnid == 0) return PstCell::kValue;
    if (IsHid(hnid)) return HeapItem(hnid, value) ? PstCell::kValue : PstCell::kDamaged;
    PstSubNode sub;
    std::vector<std::string> blocks;
    size_t total = 0;
    if (!FindPstSubNode(file_, sub_bid_, hnid, &sub) || !ReadData(sub.data_bid, &blocks, &total, 0))
      return PstCell::kDamaged;
    for (const std::string& b : blocks) *value += b;
    return PstCell::kValue;
  }
  return PstCell::kAbsent;
}

}  // namespace kelm::plat::mapi
