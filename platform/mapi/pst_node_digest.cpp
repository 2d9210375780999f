#include "platform/mapi/pst_node_digest.h"

#include <string>
#include <vector>

#include "platform/hash64.h"
#include "platform/mapi/pst_layout.h"
#include "platform/mapi/pst_table_context.h"

namespace kelm::plat::mapi {

using namespace pst_layout;

namespace {

// Bounds against damaged lists, as the check has them: block lists two
// deep, subnode lists one level per attached message, a visit count.
constexpr int kMaxListDepth = 2;
constexpr int kMaxSubNodeDepth = 24;
constexpr int kMaxBlocks = 1 << 16;

// Marks that keep one piece from reading as another.
constexpr char kDataMark = 'D';
constexpr char kSubNodeMark = 'S';
constexpr char kEndMark = 'E';

class Digest {
 public:
  explicit Digest(const PstCheck& file) : file_(file) {
    h_.Add(static_cast<char>(file.kind()));
    h_.Add(static_cast<char>(file.crypt_method()));
  }

  // A node's data: its blocks' bytes in order, through XBLOCKs.
  bool Data(uint64_t bid, int depth) {
    std::string b;
    if (++blocks_ > kMaxBlocks || !file_.ReadBlockOf(bid, &b)) return false;
    const uint16_t head = b.size() >= 8 ? LoadLe16(b.data()) : 0;
    if (!(bid & kInternalBid) || (head != kXBlock && head != kXXBlock)) {
      AddNumber(b.size());
      h_.Add(b);
      if (file_.crypt_method() == kCryptCyclic && !(bid & kInternalBid)) AddNumber(bid & ~uint64_t{1});
      return true;
    }
    const KindLayout& L = LayoutOf(file_.kind());
    const size_t count = LoadLe16(b.data() + 2);
    if (depth >= kMaxListDepth || 8 + count * L.x_entry > b.size()) return false;
    for (size_t i = 0; i < count; ++i)
      if (!Data(IntOf(file_.kind(), b, 8 + i * L.x_entry), depth + 1)) return false;
    return true;
  }

  // Each subnode by its identifier: its data, then its own subnodes.
  bool SubNodes(uint64_t sub_bid, int depth) {
    std::vector<PstSubNodeEntry> entries;
    if (depth > kMaxSubNodeDepth || ++blocks_ > kMaxBlocks || !ReadPstSubNodes(file_, sub_bid, &entries))
      return false;
    for (const PstSubNodeEntry& e : entries) {
      h_.Add(kSubNodeMark);
      AddNumber(e.nid);
      h_.Add(kDataMark);
      if (!Data(e.node.data_bid, 0)) return false;
      if (e.node.sub_bid != 0 && !SubNodes(e.node.sub_bid, depth + 1)) return false;
      h_.Add(kEndMark);
    }
    return true;
  }

  void AddNumber(uint64_t v) { h_.AddLe64(v); }
  uint64_t Value() const { return h_.Value(); }

 private:
  const PstCheck& file_;
  Hash64 h_;
  int blocks_ = 0;
};

}  // namespace

bool PstNodeDigest(const PstCheck& file, const PstNodeRef& node, uint64_t* out) {
  Digest d(file);
  d.AddNumber(node.nid);
  if (!d.Data(node.data_bid, 0)) return false;
  if (node.sub_bid != 0 && !d.SubNodes(node.sub_bid, 0)) return false;
  *out = d.Value();
  return true;
}

}  // namespace kelm::plat::mapi
