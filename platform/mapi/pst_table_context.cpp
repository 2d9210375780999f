#include "platform/mapi/pst_table_context.h"

#include "platform/mapi/pst_layout.h"

namespace kelm::plat::mapi {

using namespace pst_layout;

namespace {

// Bounds against damaged lists: block lists nest two deep (XXBLOCK, XBLOCK),
// subnode lists one (SIBLOCK, SLBLOCK), a row index's B-tree a few levels.
constexpr int kMaxListDepth = 2;
constexpr int kMaxIndexLevels = 8;
constexpr size_t kMaxTableBytes = 32u << 20;

// NDB_CRYPT_PERMUTE: the decoding direction of the published substitution.
constexpr uint8_t kPermuteDecode[256] = {
    0x47, 0xf1, 0xb4, 0xe6, 0x0b, 0x6a, 0x72, 0x48, 0x85, 0x4e, 0x9e, 0xeb, 0xe2, 0xf8, 0x94, 0x53,
    0xe0, 0xbb, 0xa0, 0x02, 0xe8, 0x5a, 0x09, 0xab, 0xdb, 0xe3, 0xba, 0xc6, 0x7c, 0xc3, 0x10, 0xdd,
    0x39, 0x05, 0x96, 0x30, 0xf5, 0x37, 0x60, 0x82, 0x8c, 0xc9, 0x13, 0x4a, 0x6b, 0x1d, 0xf3, 0xfb,
    0x8f, 0x26, 0x97, 0xca, 0x91, 0x17, 0x01, 0xc4, 0x32, 0x2d, 0x6e, 0x31, 0x95, 0xff, 0xd9, 0x23,
    0xd1, 0x00, 0x5e, 0x79, 0xdc, 0x44, 0x3b, 0x1a, 0x28, 0xc5, 0x61, 0x57, 0x20, 0x90, 0x3d, 0x83,
    0xb9, 0x43, 0xbe, 0x67, 0xd2, 0x46, 0x42, 0x76, 0xc0, 0x6d, 0x5b, 0x7e, 0xb2, 0x0f, 0x16, 0x29,
    0x3c, 0xa9, 0x03, 0x54, 0x0d, 0xda, 0x5d, 0xdf, 0xf6, 0xb7, 0xc7, 0x62, 0xcd, 0x8d, 0x06, 0xd3,
    0x69, 0x5c, 0x86, 0xd6, 0x14, 0xf7, 0xa5, 0x66, 0x75, 0xac, 0xb1, 0xe9, 0x45, 0x21, 0x70, 0x0c,
    0x87, 0x9f, 0x74, 0xa4, 0x22, 0x4c, 0x6f, 0xbf, 0x1f, 0x56, 0xaa, 0x2e, 0xb3, 0x78, 0x33, 0x50,
    0xb0, 0xa3, 0x92, 0xbc, 0xcf, 0x19, 0x1c, 0xa7, 0x63, 0xcb, 0x1e, 0x4d, 0x3e, 0x4b, 0x1b, 0x9b,
    0x4f, 0xe7, 0xf0, 0xee, 0xad, 0x3a, 0xb5, 0x59, 0x04, 0xea, 0x40, 0x55, 0x25, 0x51, 0xe5, 0x7a,
    0x89, 0x38, 0x68, 0x52, 0x7b, 0xfc, 0x27, 0xae, 0xd7, 0xbd, 0xfa, 0x07, 0xf4, 0xcc, 0x8e, 0x5f,
    0xef, 0x35, 0x9c, 0x84, 0x2b, 0x15, 0xd5, 0x77, 0x34, 0x49, 0xb6, 0x12, 0x0a, 0x7f, 0x71, 0x88,
    0xfd, 0x9d, 0x18, 0x41, 0x7d, 0x93, 0xd8, 0x58, 0x2c, 0xce, 0xfe, 0x24, 0xaf, 0xde, 0xb8, 0x36,
    0xc8, 0xa1, 0x80, 0xa6, 0x99, 0x98, 0xa8, 0x2f, 0x0e, 0x81, 0x65, 0x73, 0xe4, 0xc2, 0xa2, 0x8a,
    0xd4, 0xe1, 0x11, 0xd0, 0x08, 0x8b, 0x2a, 0xf2, 0xed, 0x9a, 0x64, 0x3f, 0xc1, 0x6c, 0xf9, 0xec};

// Variable-size values are kept by HNID (a HID, or a subnode's NID).
bool IsVariable(uint16_t type) {
  return type == 0x001E || type == 0x001F || type == 0x0102 || type == 0x0048 || type == 0x000D ||
         (type & 0x1000) != 0;
}

bool IsHid(uint32_t hnid) { return (hnid & 0x1F) == 0; }

}  // namespace

bool ReadPstSubNodes(const PstCheck& file, uint64_t sub_bid, std::vector<PstSubNodeEntry>* out) {
  const KindLayout& L = LayoutOf(file.kind());
  out->clear();
  std::string b;
  if (sub_bid == 0 || !file.ReadBlockOf(sub_bid, &b) || b.size() < L.sl_header) return false;
  const uint16_t head = U16(b, 0);
  const size_t count = U16(b, 2);
  if (head == kSubNodeIndex) {
    const size_t entry = 2 * L.int_size;  // nid, bid of an SLBLOCK
    if (L.sl_header + count * entry > b.size()) return false;
    std::vector<PstSubNodeEntry> leaf;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t child = IntOf(file.kind(), b, L.sl_header + i * entry + L.int_size);
      std::string c;
      // Only one level of index: a child must be a leaf list.
      if (!file.ReadBlockOf(child, &c) || c.size() < 2 || U16(c, 0) != kSubNodeList ||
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
    e.nid = U32(b, at);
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
    if (*total > kMaxTableBytes) return false;
    blocks->push_back(std::move(b));
    return true;
  }
  if (depth >= kMaxListDepth || b.size() < 8) return false;
  const uint16_t head = U16(b, 0);
  const size_t count = U16(b, 2);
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

bool PstTable::HeapItem(uint32_t hid, std::string* out) const {
  if (!IsHid(hid)) return false;
  const size_t index = (hid >> 5) & 0x7FF, page = hid >> 16;
  if (index == 0 || page >= heap_.size()) return false;
  const std::string& pg = heap_[page];
  if (pg.size() < 4) return false;
  const size_t map = U16(pg, 0);
  if (map + 4 > pg.size() || index > U16(pg, map)) return false;
  const size_t at = map + 4 + 2 * (index - 1);
  if (at + 4 > pg.size()) return false;
  const size_t from = U16(pg, at), to = U16(pg, at + 2);
  if (from > to || to > map) return false;
  out->assign(pg, from, to - from);
  return true;
}

// The number of entries of the row index's leaves (key and row number);
// the levels above hold a key and the HID of the level below.
bool PstTable::CountRows(uint32_t hid, int levels, size_t key, size_t value, size_t* count, int depth) const {
  std::string item;
  if (!HeapItem(hid, &item)) return false;
  const size_t entry = key + (levels == 0 ? value : 4);
  if (entry == 0 || item.size() % entry) return false;
  if (levels == 0) {
    *count += item.size() / entry;
    return *count <= kMaxTableBytes;
  }
  if (depth >= kMaxIndexLevels) return false;
  for (size_t at = 0; at < item.size(); at += entry)
    if (!CountRows(U32(item, at + key), levels - 1, key, value, count, depth + 1)) return false;
  return true;
}

bool PstTable::Open(const PstSubNode& node) {
  sub_bid_ = node.sub_bid;
  size_t total = 0;
  if (!ReadData(node.data_bid, &heap_, &total, 0) || heap_.empty()) return false;
  const std::string& first = heap_[0];
  if (first.size() < kHeapHeader || U16(first, 2) != kHeapTc) return false;
  std::string info;
  if (!HeapItem(U32(first, kHeapRoot), &info) || info.size() < kTcInfoFixed || static_cast<uint8_t>(info[0]) != kTcSig)
    return false;
  const size_t ncols = static_cast<uint8_t>(info[kTcColumns]);
  if (info.size() < kTcInfoFixed + ncols * kTcColumn) return false;
  ceb_at_ = U16(info, kTcEnd1);
  row_size_ = U16(info, kTcEndBitmap);
  if (row_size_ == 0 || ceb_at_ > row_size_ || row_size_ - ceb_at_ < (ncols + 7) / 8) return false;
  for (size_t i = 0; i < ncols; ++i) {
    const size_t at = kTcInfoFixed + i * kTcColumn;
    Column c{U32(info, at), U16(info, at + 4), static_cast<uint8_t>(info[at + 6]), static_cast<uint8_t>(info[at + 7])};
    if (c.offset + c.size > ceb_at_ || c.bit / 8 >= row_size_ - ceb_at_) return false;
    columns_.push_back(c);
  }
  // How many rows the row index holds.
  size_t count = 0;
  std::string bth;
  const uint32_t row_index = U32(info, kTcRowIndex);
  if (!HeapItem(row_index, &bth) || bth.size() < kBthHeader || static_cast<uint8_t>(bth[0]) != kBthSig) return false;
  const size_t key = static_cast<uint8_t>(bth[1]), value = static_cast<uint8_t>(bth[2]);
  const uint32_t root = U32(bth, 4);
  if (root != 0 && (key == 0 || !CountRows(root, static_cast<uint8_t>(bth[3]), key, value, &count, 0)))
    return false;
  // The row matrix: a heap item, or a subnode whose blocks each hold whole rows.
  const uint32_t rows = U32(info, kTcRows);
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
    if (!(static_cast<uint8_t>(block[at + ceb_at_ + c.bit / 8]) & (0x80 >> (c.bit % 8)))) return PstCell::kAbsent;
    if (!IsVariable(static_cast<uint16_t>(tag & 0xFFFF))) {
      value->assign(block, at + c.offset, c.size);
      return PstCell::kValue;
    }
    if (c.size != 4) return PstCell::kDamaged;
    const uint32_t hnid = U32(block, at + c.offset);
    value->clear();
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
