// The vocabulary trees of an index: B-trees in the block store whose pages are
// blocks (engine/index/vocabulary/vtree_page.h). Tree 1 maps words (at most 20 characters)
// to their occurrence chains, tree 2 document names (at most 255) to document
// numbers. Each entry is a key, a data reference and a field value.
//
// Readers never lock: they compare the tree's change counter with their
// snapshot before every search and step, and re-position by key when it moved.
// The updater bumps the counter around every structural change and writes the
// changed pages through, so a reader of a shared index sees a consistent tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/vocabulary/vtree_page.h"

namespace kelm {

constexpr int kVtreeMaxDepth = 12;
constexpr int kVtreeWordKeyLength = 20;
constexpr int kVtreeNameKeyLength = 255;
constexpr int kVtreeStabilityAttempts = 8;
constexpr int kVtreeStabilityStepMs = 100;

// One open tree with its cursor.
struct TVtreeHandle {
  struct Level {
    int32_t page = 0;
    int32_t index = 0;  // the item left of the path's next step (0: left of the first)
  };
  int32_t root = 0;
  int32_t depth = 0;  // 0: no position
  Level path[kVtreeMaxDepth];
  int16_t tree = 1;
  int16_t max_key_length = kVtreeWordKeyLength;
  int16_t capacity = kVtreeMaxItems;  // 2n
  int16_t min_fill = kVtreeMaxItems / 2;  // n
  ShortString last_key;  // of the last step or search, for re-positioning
  bool has_last_key = false;
  int32_t change_snapshot = 0;
  // The page checked last and the bytes it was checked in (Blk_Bytes_Epoch):
  // a walk that steps through a page checks it once, not at every step.
  mutable int32_t checked_page = 0;
  mutable const uint8_t* checked_bytes = nullptr;
  mutable int16_t checked_length = 0;
  mutable uint64_t checked_epoch = 0;
};

// The outcome of the last search, step, insertion (yes: a new key) or deletion
// (yes: the key existed) of this instance.
bool Vtree_Found();

void Vtree_Create(TVtreeHandle& h, int tree);
void Vtree_Open(TVtreeHandle& h, int tree, int max_key_length);
void Vtree_Close(TVtreeHandle& h);
void Vtree_Refresh(TVtreeHandle& h);
void Vtree_Reset_Cursor(TVtreeHandle& h);

void Vtree_Find_Key(TVtreeHandle& h, std::string_view key, int32_t& data, int32_t& field);
void Vtree_Find_Key_Or_Next(TVtreeHandle& h, ShortString& key, int32_t& data, int32_t& field);
void Vtree_Next_Key(TVtreeHandle& h, int32_t& data, int32_t& field, ShortString& key);

// The walks over a tree's keys in order: visit(key, data, field) for each
// until it returns false or the tree ends; the cursor stays on the last key
// visited. Both return false when a step raised an error (the walk ends there).
// From the first key at or after `from`:
template <class Visit>
bool Vtree_Walk_Keys(TVtreeHandle& h, ShortString from, Visit&& visit) {
  int32_t data = 0, field = 0;
  Vtree_Find_Key_Or_Next(h, from, data, field);
  for (;;) {
    if (Err_Flag()) return false;
    if (!Vtree_Found() || !visit(static_cast<const ShortString&>(from), data, field)) return true;
    Vtree_Next_Key(h, data, field, from);
  }
}

// From the tree's first key.
template <class Visit>
bool Vtree_Walk_All_Keys(TVtreeHandle& h, Visit&& visit) {
  Vtree_Reset_Cursor(h);
  for (;;) {
    int32_t data = 0, field = 0;
    ShortString key;
    Vtree_Next_Key(h, data, field, key);
    if (Err_Flag()) return false;
    if (!Vtree_Found() || !visit(static_cast<const ShortString&>(key), data, field)) return true;
  }
}

// Adds the key (cut in place to the tree's key length) or updates it: its data
// becomes `data` and its field grows by `amount`. True when a new key was added.
bool Vtree_Insert_Key(TVtreeHandle& h, int32_t data, int32_t amount, ShortString& key);
void Vtree_Delete_Key(TVtreeHandle& h, std::string_view key);

// The page as message lines, for the diagnostics command.
void Vtree_Dump_Page(int32_t block);

// Walks the whole tree and checks its order, fill and depth; false with a
// reason when broken. For tests and the diagnostics command. `visit` is given
// every item in key order as the walk goes (a damaged tree's up to where its
// check failed), so that a sound tree's keys need no walk of their own.
bool Vtree_Check(const TVtreeHandle& h, std::string* reason, int64_t* keys = nullptr,
                 const std::function<void(const TVtreeItem&)>& visit = {});

}  // namespace kelm
