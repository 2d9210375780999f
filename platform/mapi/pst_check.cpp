#include "platform/mapi/pst_check.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "platform/mapi/pst_layout.h"

namespace kelm::plat::mapi {

using namespace pst_layout;

namespace {

constexpr int kMaxTreeDepth = 32;
constexpr int kMaxBlockDepth = 4;     // from a node's block: XXBLOCK, XBLOCK, data, with room
// Subnode lists inside subnode lists: each attached message inside an
// attached message adds levels, so they have a bound of their own.
constexpr int kMaxSubNodeDepth = 24;
constexpr int kMaxVisitsPerNode = 20000;
constexpr uint64_t kStartNid = 0x21;  // libpst reads nodes from the message store on

}  // namespace

bool PstCheck::ReadAt(uint64_t offset, size_t size, std::string* out) const {
  if (offset > file_size_ || size > file_size_ - offset) return false;
  out->assign(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd_, &(*out)[done], size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t PstCheck::IntAt(const std::string& b, size_t at) const {
  return LayoutOf(kind_).int_size == 4 ? LoadLe32(b.data() + at) : LoadLe64(b.data() + at);
}

bool PstCheck::ReadBlock(const PstBlockRef& r, std::string* out) const {
  if (r.inflated <= r.size) return ReadAt(r.offset, r.size, out);
  std::string z;
  if (!ReadAt(r.offset, r.size, &z)) return false;
  out->assign(r.inflated, '\0');
  uLongf n = r.inflated;
  return uncompress(reinterpret_cast<Bytef*>(&(*out)[0]), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()) ==
             Z_OK &&
         n == r.inflated;
}

const PstNodeRef* PstCheck::FindNode(uint64_t nid) const {
  auto n = node_index_.find(nid);
  return n == node_index_.end() ? nullptr : &nodes_[n->second];
}

bool PstCheck::ReadBlockOf(uint64_t bid, std::string* out) const {
  auto it = blocks_.find(bid & ~uint64_t{1});
  return it != blocks_.end() && ReadBlock(it->second, out);
}

void PstCheck::TreeEntry(std::initializer_list<uint64_t> fields) {
  for (const uint64_t v : fields) trees_.AddLe64(v);
}

bool PstCheck::ReadPage(uint64_t offset, Page* page) const {
  const KindLayout& L = LayoutOf(kind_);
  if (!ReadAt(offset, L.page_size, &page->bytes)) return false;
  const std::string& b = page->bytes;
  page->count = L.wide_counts ? LoadLe16(b.data() + L.count_at) : static_cast<uint8_t>(b[L.count_at]);
  page->max = L.wide_counts ? LoadLe16(b.data() + L.max_at) : static_cast<uint8_t>(b[L.max_at]);
  page->entry_size = static_cast<uint8_t>(b[L.entry_size_at]);
  page->level = static_cast<uint8_t>(b[L.level_at]);
  page->backlink = IntAt(b, L.backlink_at);
  return true;
}

bool PstCheck::Open(int fd, uint64_t file_size) {
  fd_ = fd;
  file_size_ = file_size;
  std::string h;
  if (!ReadAt(0, kHeaderRead, &h)) {
    problem_ = "the file is too short for a header";
    return false;
  }
  if (LoadLe32(h.data()) != kMagic) {
    problem_ = "not a personal folders file";
    return false;
  }
  switch (static_cast<uint8_t>(h[kKindOffset])) {
    case 0x0E:
    case 0x0F:
      kind_ = PstKind::k32;
      break;
    case 0x15:
    case 0x17:
      kind_ = PstKind::k64;
      break;
    case 0x24:
      kind_ = PstKind::k4K;
      break;
    default:
      problem_ = "unknown file version";
      return false;
  }
  const KindLayout& L = LayoutOf(kind_);
  trees_.Add(h);
  page_size_ = L.page_size;
  crypt_method_ = static_cast<uint8_t>(h[kind_ == PstKind::k32 ? kCrypt32 : kCrypt64]);
  encrypted_ = crypt_method_ != 0;
  if (!WalkTree(true, IntAt(h, L.bbt_root), IntAt(h, L.bbt_back), 0, UINT64_MAX, 0)) return false;
  pages_seen_.clear();
  if (!WalkTree(false, IntAt(h, L.nbt_root), IntAt(h, L.nbt_back), kStartNid, UINT64_MAX, 0)) return false;
  for (size_t i = 0; i < nodes_.size(); ++i) node_index_.emplace(nodes_[i].nid, i);
  if (nodes_.empty()) {
    problem_ = "no node could be read";
    return false;
  }
  return true;
}

// Visits the pages as libpst does: a page that libpst would stop at counts
// as damaged and ends that branch; a page it would read past its end, or
// revisit, refuses the file.
bool PstCheck::WalkTree(bool blocks, uint64_t offset, uint64_t backlink, uint64_t start, uint64_t end, int depth) {
  const KindLayout& L = LayoutOf(kind_);
  if (end <= start) return true;
  if (depth > kMaxTreeDepth) {
    problem_ = "a B-tree nests too deep";
    return false;
  }
  Page p;
  if (!ReadPage(offset, &p) || p.count > p.max || p.backlink != backlink) {
    ++damaged_pages_;
    return true;
  }
  // Only after the backlink: an entry damaged to name a page seen already
  // (its parent, a sibling) mostly names one whose backlink is another's,
  // where libpst stops as at any damaged page; one it would walk again loops.
  if (!pages_seen_.emplace(offset, true).second) {
    problem_ = "a B-tree page is reached twice";
    return false;
  }
  const bool leaf = p.level == 0;
  const size_t decoded = leaf ? (blocks ? L.bbt_entry : L.nbt_entry) : L.bt_entry;
  if (p.count > 0 && static_cast<size_t>(p.count - 1) * p.entry_size + decoded > L.page_size) {
    problem_ = "a B-tree page holds more than fits";
    return false;
  }
  uint64_t old = start;
  for (int x = 0; x < p.count; ++x) {
    const size_t at = static_cast<size_t>(x) * p.entry_size;
    if (leaf) {
      const uint64_t id = IntAt(p.bytes, at);
      if (blocks && id == 0) break;
      if (id >= end || id < old) {
        ++damaged_pages_;
        return true;
      }
      old = id;
      if (blocks) {
        PstBlockRef r;
        r.offset = IntAt(p.bytes, at + L.int_size);
        r.size = LoadLe16(p.bytes.data() + at + 2 * L.int_size);
        r.inflated = kind_ == PstKind::k4K ? LoadLe16(p.bytes.data() + at + 2 * L.int_size + 2) : r.size;
        blocks_[id] = r;
        TreeEntry({id, r.offset, r.size, r.inflated});
      } else {
        PstNodeRef n;
        n.nid = id;
        n.data_bid = IntAt(p.bytes, at + L.int_size);
        n.sub_bid = IntAt(p.bytes, at + 2 * L.int_size);
        n.parent = LoadLe32(p.bytes.data() + at + 3 * L.int_size);
        nodes_.push_back(n);
        TreeEntry({n.nid, n.data_bid, n.sub_bid, n.parent});
      }
    } else {
      const uint64_t key = IntAt(p.bytes, at);
      if (key == 0) break;
      const uint64_t next_key = x + 1 < p.count ? IntAt(p.bytes, at + p.entry_size) : end;
      if (key >= end || key < old) {
        ++damaged_pages_;
        return true;
      }
      old = key;
      const uint64_t child_back = IntAt(p.bytes, at + L.int_size);
      const uint64_t child = IntAt(p.bytes, at + 2 * L.int_size);
      if (!WalkTree(blocks, child, child_back, key, next_key, depth + 1)) return false;
    }
  }
  return true;
}

// A block libpst reads as a heap or a block list (as_data false), or as data
// gathered through XBLOCKs (as_data true).
bool PstCheck::BlockIsSound(uint64_t bid, bool as_data, int depth) {
  if (++visits_ > kMaxVisitsPerNode || depth > kMaxBlockDepth) return false;
  const KindLayout& L = LayoutOf(kind_);
  auto it = blocks_.find(bid & ~uint64_t{1});
  if (it == blocks_.end()) return true;  // libpst reads nothing
  std::string b;
  if (!ReadBlock(it->second, &b)) return false;  // beyond the end of the file
  if (as_data && !(bid & 2)) return true;
  if (encrypted_ && !(bid & 2)) return true;  // its bytes are seen only after decryption
  if (b.size() < 8) return false;
  const uint16_t head = LoadLe16(b.data());
  const uint16_t count = LoadLe16(b.data() + 2);
  if (as_data) {
    if (head != kXBlock && head != kXXBlock) return true;
    if (8 + static_cast<size_t>(count) * L.x_entry > b.size()) return false;
    for (uint16_t i = 0; i < count; ++i) {
      const uint64_t child = IntAt(b, 8 + i * L.x_entry);
      if (head == kXXBlock) {
        if (!BlockIsSound(child, true, depth + 1)) return false;
      } else if (!BlockIsSound(child & ~uint64_t{2}, true, depth + 1)) {
        return false;
      }
    }
    return true;
  }
  std::vector<std::string> pages;
  if (head == kXBlock) {
    if (count == 0 || 8 + static_cast<size_t>(count) * L.x_entry > b.size()) return false;
    for (uint16_t i = 0; i < count; ++i) {
      auto c = blocks_.find(IntAt(b, 8 + i * L.x_entry) & ~uint64_t{1});
      std::string page;
      if (c == blocks_.end() || !ReadBlock(c->second, &page) || page.size() < 8) return false;
      pages.push_back(std::move(page));
    }
  } else {
    pages.push_back(std::move(b));
  }
  const uint16_t type = LoadLe16(pages[0].data() + 2);
  if (type != kHeapPc && type != kHeapTc) return true;  // libpst gives up on it
  if (pages[0].size() < 12) return false;
  // The structural items libpst copies without looking at their sizes.
  auto item_size = [&](uint32_t hid, size_t* size) {
    if (hid == 0 || (hid & 0xF) == 0xF) return false;
    const size_t page = hid >> 16;
    if (page >= pages.size()) return false;
    const std::string& pg = pages[page];
    const size_t map = LoadLe16(pg.data());
    const size_t of1 = (hid & 0xFFFF) >> 4;
    if ((hid & 0xF) || map + 2 + of1 + 4 > pg.size()) return false;
    const uint16_t from = LoadLe16(pg.data() + map + 2 + of1), to = LoadLe16(pg.data() + map + 2 + of1 + 2);
    if (from > to || to > pg.size()) return false;
    *size = to - from;
    return true;
  };
  size_t n = 0;
  const uint32_t root = LoadLe32(pages[0].data() + 4);
  if ((root & 0xF) == 0xF) return true;
  if (!item_size(root, &n)) return true;  // libpst gives up on it
  if (type == kHeapPc) return n >= 8;
  if (n < kTcInfoFixed) return false;
  // Find the column count: the second byte of the table header.
  const size_t page = root >> 16;
  const std::string& pg = pages[page];
  const size_t from = LoadLe16(pg.data() + LoadLe16(pg.data()) + 2 + ((root & 0xFFFF) >> 4));
  const size_t columns = static_cast<uint8_t>(pg[from + kTcColumns]);
  if (n < kTcInfoFixed + kTcColumn * columns) return false;
  // A row index that names no item is one libpst gives up on (the table
  // alone is lost, as a damaged root loses it); one too short it would
  // read past.
  const uint32_t row_index = LoadLe32(pg.data() + from + kTcRowIndex);
  if ((row_index & 0xF) != 0xF && row_index != 0 && item_size(row_index, &n) && n < 8) return false;
  return true;
}

bool PstCheck::SubNodeEntries(uint64_t bid, std::vector<SubNodeEntry>* out) const {
  out->clear();
  const KindLayout& L = LayoutOf(kind_);
  auto it = blocks_.find(bid & ~uint64_t{1});
  if (it == blocks_.end()) return true;
  std::string b;
  if (!ReadBlock(it->second, &b)) return false;
  if (b.size() < 4 || LoadLe16(b.data()) != kSubNodeList) return true;  // libpst gives up on it
  const uint16_t count = LoadLe16(b.data() + 2);
  if (L.sl_header + static_cast<size_t>(count) * L.sl_entry > b.size()) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = L.sl_header + i * L.sl_entry;
    const uint64_t data = IntAt(b, at + (L.int_size == 4 ? 4 : 8));
    if (blocks_.find(data & ~uint64_t{1}) == blocks_.end()) continue;  // libpst skips the entry
    out->push_back({LoadLe32(b.data() + at), data, IntAt(b, at + (L.int_size == 4 ? 8 : 16))});
  }
  return true;
}

bool PstCheck::SubNodeIsSound(const SubNodeEntry& e, int depth) {
  if (!BlockIsSound(e.data_bid, true, 0)) return false;
  // Values of their own (node type 0x1F) are data; the rest may be parsed.
  if ((e.nid & 0x1F) != 0x1F && !BlockIsSound(e.data_bid, false, 0)) return false;
  return !e.sub_bid || blocks_.find(e.sub_bid & ~uint64_t{1}) == blocks_.end() || SubNodesAreSound(e.sub_bid, depth + 1);
}

bool PstCheck::SubNodesAreSound(uint64_t bid, int depth) {
  if (++visits_ > kMaxVisitsPerNode || depth > kMaxSubNodeDepth) return false;
  std::vector<SubNodeEntry> entries;
  if (!SubNodeEntries(bid, &entries)) return false;
  for (const SubNodeEntry& e : entries)
    if (!SubNodeIsSound(e, depth)) return false;
  return true;
}

std::vector<PstCheck::SubNode> PstCheck::SoundSubNodes(uint64_t nid) {
  std::vector<SubNode> out;
  auto n = node_index_.find(nid);
  std::vector<SubNodeEntry> entries;
  if (n == node_index_.end() || !SubNodeEntries(nodes_[n->second].sub_bid, &entries)) return out;
  // One whose own lists are damaged is left out whole: what lies below it
  // is read through it.
  for (const SubNodeEntry& e : entries) {
    visits_ = 0;
    if (SubNodeIsSound(e, 0)) out.push_back({e.nid, e.data_bid});
  }
  return out;
}

PstCheck::Verdict PstCheck::NodeVerdict(uint64_t nid) {
  auto v = verdicts_.find(nid);
  if (v != verdicts_.end()) return v->second;
  Verdict verdict = Verdict::kUnsound;
  auto n = node_index_.find(nid);
  if (n != node_index_.end()) {
    const PstNodeRef& node = nodes_[n->second];
    visits_ = 0;
    if (blocks_.count(node.data_bid & ~uint64_t{1}) && BlockIsSound(node.data_bid, false, 0))
      verdict = node.sub_bid == 0 || SubNodesAreSound(node.sub_bid, 0) ? Verdict::kSound : Verdict::kWithoutSubNodes;
  }
  verdicts_[nid] = verdict;
  return verdict;
}

}  // namespace kelm::plat::mapi
