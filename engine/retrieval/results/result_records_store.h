// The result-record store of an instance, for the modules of the result list
// (the sort reorders it in place). Others use result_records.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/index/database/document_record.h"
#include "engine/retrieval/results/result_record.h"

namespace kelm {

// What the spacing pass learnt of a list: each document's references in list
// order, kept for the records made next, so a large result is walked once.
// Good only while the list is the one described by the key.
struct SpacingMemo {
  const TRlist* list = nullptr;
  int16_t page_block = 0;
  int32_t count = 0;
  int32_t documents = 0;
  int32_t hits = 0;
  TReference first{}, last{};
  struct Group {
    int32_t first_reference;
    int32_t references;
    int32_t document;
    int32_t hits;
    int32_t average_spacing;
  };
  std::vector<Group> groups;
};

// Blocks of texts a finished result gave back, for the next result's texts:
// the system clears fresh memory at its first touch, and for a large result of
// long mail-item names that cost more than the copies into it. Worker threads
// take blocks too. A copy of the store starts with none.
class TextBlockPool {
 public:
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr size_t kKeepMax = 512;  // blocks kept: 32 MB
  TextBlockPool() = default;
  TextBlockPool(const TextBlockPool&) {}
  TextBlockPool& operator=(const TextBlockPool&) { return *this; }
  // A block of kBlock bytes, one given back when there is one.
  std::shared_ptr<char[]> Take();
  // Kept for the next Take while no one else holds it and there is room.
  void Give(std::shared_ptr<char[]> block);
  size_t Spare();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<char[]>> spare_;
};

// The records' texts, one after another in blocks that never move. A copy of
// the store shares the blocks its records point into and writes to new ones.
class ResultTexts {
 public:
  ResultTexts() = default;
  ResultTexts(const ResultTexts& o) : blocks_(o.blocks_) {}
  ResultTexts& operator=(const ResultTexts& o) {
    blocks_ = o.blocks_;
    used_ = room_ = 0;
    return *this;
  }
  // New blocks come from pool where one is given.
  std::string_view Keep(std::string_view text, TextBlockPool* pool = nullptr);
  // Takes other's blocks (what was kept there stays where it is).
  void Adopt(ResultTexts& other);
  // The blocks no copy shares go back to pool where one is given.
  void Clear(TextBlockPool* pool = nullptr);

 private:
  struct Block {
    std::shared_ptr<char[]> data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t used_ = 0, room_ = 0;  // in the last block
};

struct ResultStoreState {
  std::vector<TResultRecord> records;  // records 1..M made so far
  ResultTexts texts;                   // their paths and titles
  TextBlockPool spare;                 // the blocks of texts of results before
  int32_t cursor = 1;                  // first reference of CurrentRlist not in a record
  // Document records ahead_low.. read in one transfer for the records that
  // follow, good while the table's generation is ahead_generation.
  std::vector<TDocumentRecord> ahead;
  int32_t ahead_low = 0;
  uint32_t ahead_generation = 0;
  bool ahead_refused = false;  // a run could not be read this generation
  int32_t ahead_last = 0;      // the document asked before: tells the direction
  TDocumentRecord read_one;    // a record read on its own
  // Records 1..asked are those a caller has asked for: the records made ahead
  // of a walk past them are the store's own until the walk gets there.
  int32_t asked = 0;
  int32_t walk_streak = 0;     // records made one after another by a host's walk
  int32_t walk_batch = 0;      // records the walk's next batch makes ahead (0: the least)
  SpacingMemo spacing;
};

ResultStoreState& Res_State();

// The details of records first..last (1-based, all made) that lack them, read
// on the worker threads where the table allows it; what is left is loaded one
// by one as records are asked for.
void Res_Load_Details(int32_t first, int32_t last);

}  // namespace kelm
