#include "platform/mapi/pst_node_digest.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/hash64.h"
#include "platform/mapi/pst_layout.h"
#include "platform/mapi/pst_table_context.h"
#include "platform/registry/worker_count.h"

namespace kelm::plat::mapi {

using namespace pst_layout;

namespace {

// Bounds against damaged lists, as the check has them: block lists two
// deep, subnode lists one level per attached message, a visit count.
constexpr int kMaxListDepth = 2;
constexpr int kMaxSubNodeDepth = 24;
constexpr int kMaxBlocks = 1 << 16;
// Reading a file's every block is bound by memory, not by cores: a few
// threads are as fast as many.
constexpr size_t kMaxThreads = 4;
constexpr size_t kNodesPerThread = 256;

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
    if (depth > kMaxSubNodeDepth || ++blocks_ > kMaxBlocks || !ReadPstSubNodes(file_, sub_bid, &entries)) return false;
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

std::vector<std::optional<uint64_t>> PstNodeDigests(const PstCheck& file, const std::vector<const PstNodeRef*>& nodes) {
  std::vector<std::optional<uint64_t>> out(nodes.size());
  const auto range = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      uint64_t d = 0;
      if (PstNodeDigest(file, *nodes[i], &d)) out[i] = d;
    }
  };
  const int32_t asked = plat::Worker_Count_Setting();
  const size_t cores = asked > 0 ? static_cast<size_t>(asked) : std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min({cores, kMaxThreads, nodes.size() / kNodesPerThread + 1});
  std::vector<std::thread> helpers;
  const size_t share = (nodes.size() + threads - 1) / threads;
  size_t from = share;  // the first share is the caller's
  for (; from < nodes.size() && helpers.size() + 1 < threads; from += share) {
    try {
      helpers.emplace_back(range, from, std::min(from + share, nodes.size()));
    } catch (const std::system_error&) {
      break;  // no thread to be had: the caller does the rest
    }
  }
  range(0, std::min(share, nodes.size()));
  range(from, nodes.size());
  for (std::thread& t : helpers) t.join();
  return out;
}

}  // namespace kelm::plat::mapi
