// A table context (a table kept on a heap-on-node) of a .pst, read from the
// raw file through the block tree that PstCheck has walked. libpst reads the
// attachment table itself but not, for instance, a message's recipient
// table, which is why this reader exists.
//
// Everything read from the file is bounds-checked: a table whose blocks,
// heap, header, row index or row matrix do not hold together does not open,
// and a cell whose value cannot be found reads as damaged. Nothing here
// loops or recurses without a bound.
//
// Data blocks of files with bCryptMethod 1 (permutation) are decoded; other
// encodings are not read (the table does not open).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mapi/pst_check.h"

namespace kelm::plat::mapi {

// A node's subnode kept in a subnode list: its data and its own subnodes.
struct PstSubNode {
  uint64_t data_bid = 0;
  uint64_t sub_bid = 0;
};

struct PstSubNodeEntry {
  uint32_t nid = 0;
  PstSubNode node;
};

// The entries of the subnode list block `sub_bid` (an SLBLOCK, or an SIBLOCK
// over them); false when the list is damaged.
bool ReadPstSubNodes(const PstCheck& file, uint64_t sub_bid, std::vector<PstSubNodeEntry>* out);
// Finds subnode `nid` in such a list; false when it is not there or the list
// is damaged.
bool FindPstSubNode(const PstCheck& file, uint64_t sub_bid, uint32_t nid, PstSubNode* out);

enum class PstCell { kValue, kAbsent, kDamaged };

class PstTable {
 public:
  explicit PstTable(const PstCheck& file) : file_(file) {}

  // Reads the table kept in `node`. False when it is not a sound table.
  bool Open(const PstSubNode& node);

  size_t rows() const { return rows_.size(); }
  // The value of column `tag` (id and type) in a row: fixed-size values as
  // their stored bytes, variable-size ones (strings, binaries) as the bytes
  // their heap item or subnode holds. kAbsent when the table has no such
  // column or the row no value in it.
  PstCell Cell(size_t row, uint32_t tag, std::string* value) const;

 private:
  struct Column {
    uint32_t tag;
    uint16_t offset;
    uint8_t size;
    uint8_t bit;
  };
  struct RowRef {
    size_t block;   // in matrix_
    size_t offset;  // of the row in that block
  };
  bool ReadData(uint64_t bid, std::vector<std::string>* blocks, size_t* total, int depth) const;
  bool HeapItem(uint32_t hid, std::string* out) const;
  bool CountRows(uint32_t hid, int levels, size_t key, size_t value, size_t* count, int depth) const;

  const PstCheck& file_;
  uint64_t sub_bid_ = 0;             // the table's own subnodes (large values, a large row matrix)
  std::vector<std::string> heap_;    // the heap's pages, decoded
  std::vector<Column> columns_;
  size_t ceb_at_ = 0, row_size_ = 0;  // cell-existence bitmap offset, bytes of a row
  std::vector<std::string> matrix_;  // the row matrix: a heap item, or the blocks of a subnode
  std::vector<RowRef> rows_;
};

}  // namespace kelm::plat::mapi
