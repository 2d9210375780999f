// A bounds-checked walk over the structures of a .pst file that libpst
// follows without limits, made before libpst is given the file and before
// each node is parsed, so that damaged files cannot make it read past a
// buffer, recurse without end or loop.
//
// The walk mirrors what libpst visits: the two B-trees from the header (it
// stops a page at the first entry out of order, as libpst does), and for a
// node its data block, its XBLOCK lists and its subnode lists with every
// block they name. A tree whose pages form a cycle, nest too deep or are
// shared refuses the whole file; a node whose blocks are damaged is refused
// alone (the rest of the file stays readable).
//
// In encrypted files libpst decrypts each data block before it looks at it;
// their structure is not seen here, only that they lie in the file (the
// helper trial of the MAPI layer guards them).
//
// The header fields and page layouts are those of the three file kinds
// libpst reads: 32-bit ("ANSI"), 64-bit ("Unicode") and 64-bit with 4 KB
// pages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hash64.h"
#include "platform/mapi/pst_layout.h"

namespace kelm::plat::mapi {

struct PstBlockRef {
  uint64_t offset = 0;
  uint32_t size = 0;      // bytes stored, trailer excluded
  uint32_t inflated = 0;  // bytes after inflating (4 KB files); size when stored plain
};

struct PstNodeRef {
  uint64_t nid = 0;
  uint64_t data_bid = 0;
  uint64_t sub_bid = 0;
  uint32_t parent = 0;
};

class PstCheck {
 public:
  // Reads the header and walks both trees. False when the file cannot serve
  // as a store at all; problem() then says why.
  bool Open(int fd, uint64_t file_size);

  PstKind kind() const { return kind_; }
  // Pages or entries of the trees that had to be passed over.
  int damaged_pages() const { return damaged_pages_; }
  const std::string& problem() const { return problem_; }
  const std::vector<PstNodeRef>& nodes() const { return nodes_; }
  // A digest of the header and of every entry of both trees as they were
  // walked: what libpst's index of the file is made from.
  uint64_t trees_digest() const { return trees_.Value(); }

  // Whether libpst may parse the node: its blocks lie in the file and every
  // list they hold is consistent; or only without its subnodes (its own
  // block is sound). The answer is remembered.
  enum class Verdict { kUnsound, kWithoutSubNodes, kSound };
  Verdict NodeVerdict(uint64_t nid);
  bool NodeIsSound(uint64_t nid) { return NodeVerdict(nid) == Verdict::kSound; }
  // Of a node whose subnodes are damaged, the subnodes of its top list that
  // are sound whole (their blocks, and the lists below them): their ids and
  // data blocks, as libpst would find them. Empty when the list itself is
  // damaged.
  struct SubNode {
    uint64_t nid = 0, data_bid = 0;
  };
  std::vector<SubNode> SoundSubNodes(uint64_t nid);

  // For readers of the file's own structures (the table reader): the
  // header's bCryptMethod, a node of the node tree (null when none), and a
  // block's bytes as stored (inflated, not decoded; false when the block
  // tree does not hold it or it lies beyond the file's end).
  uint8_t crypt_method() const { return crypt_method_; }
  const PstNodeRef* FindNode(uint64_t nid) const;
  bool ReadBlockOf(uint64_t bid, std::string* out) const;

 private:
  struct Page {
    std::string bytes;
    int count = 0, max = 0, entry_size = 0, level = 0;
    uint64_t backlink = 0;
  };
  bool ReadAt(uint64_t offset, size_t size, std::string* out) const;
  bool ReadPage(uint64_t offset, Page* page) const;
  // A block's bytes as libpst gets them (inflated); false beyond the file's end.
  bool ReadBlock(const PstBlockRef& r, std::string* out) const;
  uint64_t IntAt(const std::string& b, size_t at) const;  // 4 or 8 bytes by kind
  void TreeEntry(std::initializer_list<uint64_t> fields);  // into trees_
  // Returns false when the walk must refuse the file.
  bool WalkTree(bool blocks, uint64_t offset, uint64_t backlink, uint64_t start, uint64_t end, int depth);
  bool BlockIsSound(uint64_t bid, bool as_data, int depth);
  bool SubNodesAreSound(uint64_t bid, int depth);
  // The entries of the subnode list in block bid whose data blocks the block
  // tree holds; false when the block cannot be read or its count overruns it.
  struct SubNodeEntry {
    uint64_t nid = 0, data_bid = 0, sub_bid = 0;
  };
  bool SubNodeEntries(uint64_t bid, std::vector<SubNodeEntry>* out) const;
  // One entry: its blocks, and the lists below it, sound.
  bool SubNodeIsSound(const SubNodeEntry& e, int depth);

  int fd_ = -1;
  uint64_t file_size_ = 0;
  PstKind kind_ = PstKind::k64;
  uint8_t crypt_method_ = 0;
  bool encrypted_ = false;  // data blocks (not the internal ones) are stored encrypted
  size_t page_size_ = 512;
  std::unordered_map<uint64_t, PstBlockRef> blocks_;
  std::vector<PstNodeRef> nodes_;
  std::unordered_map<uint64_t, size_t> node_index_;
  std::unordered_map<uint64_t, Verdict> verdicts_;
  std::unordered_map<uint64_t, bool> pages_seen_;
  int visits_ = 0;  // block visits of one node check, against shared-block blow-up
  int damaged_pages_ = 0;
  Hash64 trees_;
  std::string problem_;
};

}  // namespace kelm::plat::mapi
