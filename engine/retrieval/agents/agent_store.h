// An agent's store file: the documents its evaluations found, each with its
// hit positions, so that the store can later be shown as a result list.
//
// Layout (little-endian, fields packed):
//   int16            item count
//   per item:
//     uint8          L: length of the name
//     L bytes        the document's name (its stored path), no NUL
//     int16          hit count (at most 10,000)
//     int32          the document's number in the index when it was stored
//     hit count x    (int16 paragraph, int16 word)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kStoreItemsMax = 4000;
constexpr size_t kStoreHitsMax = 10000;
constexpr int kStoreNameLetters = 26 * 26;  // AGENT.AAA .. AGENT.AZZ

struct TStoreHit {
  uint16_t paragraph = 0;
  uint16_t word = 0;
};

struct TStoreItem {
  ShortString name;
  int32_t document = 0;
  std::vector<TStoreHit> hits;
};

struct TAgentStore {
  std::vector<TStoreItem> items;
};

// Reads a store (Windows-form path). A file that cannot be opened gives an
// empty store; a short file gives the items read whole before its end; at
// most kStoreItemsMax items are read.
TAgentStore Store_Load(std::string_view path);
// Writes the store, leaving out the items whose names are in `deletes`
// (compared without regard to case); the count at the start is the number
// written, and the file is replaced in one step. False when it cannot be
// written (nothing is reported).
bool Store_Save(std::string_view path, const TAgentStore& store, const std::vector<ShortString>& deletes);
// The item count of a store file (its first 16 bits); 0 when unreadable.
int16_t Store_Item_Count(std::string_view path);
// Adds an item or replaces the hits of the item of that name; a new item
// past kStoreItemsMax is ignored. Hits past kStoreHitsMax are dropped.
void Store_Put(TAgentStore& store, std::string_view name, int32_t document, std::vector<TStoreHit> hits);

// The name of the i-th candidate store (0-based): AGENT.AAA, AGENT.AAB ...
std::string Store_Candidate_Name(int i);
// Creates the folder (with its parents) when missing and the first candidate
// name without a file there, as an empty file; "" when all are taken or the
// file cannot be made.
std::string Store_Create_New(std::string_view folder);

}  // namespace kelm
