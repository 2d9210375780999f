/*
 * Keeps sorted keys, each with two numbers, in a B-tree whose pages are blocks of the block store.
 * Edits recurse from the root; a true return tells the caller that an item must go in above or
 * that a page underflowed, and the root itself is grown or shrunk last. Lookups record their path
 * in the handle and stepping continues from it, while an insert or delete drops it. Readers
 * compare a change counter with the handle's snapshot and reload the root when it moved. Failures
 * go through the shared error flag, so it is tested after most calls.
 */
#include "engine/index/vocabulary/vocabulary_tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "platform/win/clock.h"

namespace kelm {

namespace {

struct VtreeState {
  bool found = false;
};

bool& Found() { return State<VtreeState>().found; }

// Reads and checks a page; an invalid view (count -1) after an error.
bool LoadPage(const TVtreeHandle& h, int32_t block, VtreePageView& view) {
  if (block < 1) {  // a damaged page's reference: corruption, not an engine fault
    Blk_Report_Corrupt("(2) page number " + std::to_string(block));
    return false;
  }
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(block, length);
  if (!p) {
    if (!Err_Flag()) Blk_Report_Corrupt("(2) unreadable page " + std::to_string(block));
    return false;
  }
  view = VtreePageView(p, length);
  const uint64_t epoch = Blk_Bytes_Epoch();
  // The full check is skipped only when block, address, length and epoch all match the page
  // checked last. The handle remembers a single page, so moving between two pages checks each of
  // them again.
  if (h.checked_page == block && h.checked_bytes == p && h.checked_length == length && h.checked_epoch == epoch)
    return true;
  if (!view.Check(h.max_key_length, block)) return false;
  h.checked_page = block;
  h.checked_bytes = p;
  h.checked_length = length;
  h.checked_epoch = epoch;
  return true;
}

bool LoadPage(const TVtreeHandle& h, int32_t block, VtreePage& page) {
  VtreePageView view;
  if (!LoadPage(h, block, view)) return false;
  page = VtreePage::Decode(view);
  return true;
}

// A path longer than a tree can grow: pages of a damaged index that loop.
bool TooDeep(int level) {
  if (level < kVtreeMaxDepth) return false;
  Blk_Report_Corrupt("(6) tree deeper than " + std::to_string(kVtreeMaxDepth) + " levels");
  return true;
}

// Binary search over a page: returns hi (items below the key); found at hi.
int SearchPage(const VtreePageView& v, std::string_view key, bool& found) {
  // Items count from 1. With keys B, D, F and the search key E, mid is 2 (E is above D, lo becomes
  // 3), then 3 (E is below F, hi becomes 2), and 2 is returned: the key belongs under the child of
  // item 2. A key below B gives 0, which stands for the leftmost child.
  int lo = 1, hi = v.Count();
  found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Vtree_Compare_Keys(key, v.Key(mid));
    if (c == 0) {
      found = true;
      return mid;
    }
    if (c < 0) hi = mid - 1; else lo = mid + 1;
  }
  return hi;
}

// What one structural edit of the tree has done so far.
struct EditContext {
  TVtreeHandle* h = nullptr;
  // Block number of the lock being held, 0 when there is none, so EndStructural may be called
  // whether or not anything was locked.
  int32_t locked_root = 0;
  bool structural = false;  // the root lock is held and the counter moved
  // Set when a new item was made, not when an existing key was updated; the key count depends on
  // the difference.
  bool added = false;
  bool existed = false;
  // The first structural change of the operation: readers must notice it.
  void BeginStructural() {
    // One operation may split or rebalance several levels, but it takes the lock and moves the
    // counter once. From then on every page stored with this context is also written through.
    if (structural) return;
    structural = true;
    locked_root = h->root;
    Blk_Lock_Block(locked_root);
    Blk_Bump_Tree_Change(h->tree);
  }
  void EndStructural() {
    if (locked_root) Blk_Unlock_Block(locked_root);
    locked_root = 0;
  }
};

// Replaces the whole block with the encoded page, at its new length.
bool StorePage(EditContext& ctx, int32_t block, const VtreePage& page) {
  const std::vector<uint8_t> bytes = page.Encode();
  uint8_t* p = Blk_Write_Block(block, static_cast<int16_t>(bytes.size()));
  if (!p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  if (ctx.structural) Blk_Write_Through(block);
  return !Err_Flag();
}

// Returns the number of the new block, or 0 when none could be had; 0 is never a page, since it
// marks a missing child and an empty tree.
int32_t NewPage(EditContext& ctx, const VtreePage& page) {
  int32_t block = 0;
  const std::vector<uint8_t> bytes = page.Encode();
  uint8_t* p = Blk_New_Block(static_cast<int16_t>(bytes.size()), block);
  if (!p) return 0;
  std::memcpy(p, bytes.data(), bytes.size());
  if (ctx.structural) Blk_Write_Through(block);
  return block;
}

// The root block moved: the header names the new one at once in a shared index.
void SetRoot(TVtreeHandle& h, int32_t root) {
  h.root = root;
  Blk_Set_Tree_Root(h.tree, root);
  if (Blk_Is_Shared()) Blk_Write_Header();
}

// ---- insertion ----

// Returns true when `up` must be inserted into the caller's page.
bool InsertInto(EditContext& ctx, int32_t block, int level, int32_t data, int32_t amount,
                const ShortString& key, TVtreeItem& up) {
  TVtreeHandle& h = *ctx.h;
  if (block == 0) {
    // The search ran past a leaf, so the key is new and travels up to the leaf as an item without
    // a child. The field starts at one less than the amount, while later inserts add the full
    // amount: 20, 20 and 10 give 19, 39 and 49.
    up = TVtreeItem{0, data, amount - 1, key};
    ctx.added = true;
    return true;
  }
  if (TooDeep(level)) return false;
  VtreePageView v;
  if (!LoadPage(h, block, v)) return false;
  bool found = false;
  const int r = SearchPage(v, key, found);
  if (found) {
    // A known key keeps its place and child; its data is replaced and its field grows. Nothing
    // moves, so the false return ends the work of all callers.
    TVtreeItem it = v.Item(r);
    it.data = data;
    it.field += amount;
    Vtree_Page_Replace(block, r, it);
    if (ctx.structural) Blk_Write_Through(block);
    return false;
  }
  const int32_t child = r == 0 ? v.Leftmost() : v.Child(r);
  TVtreeItem u;
  if (!InsertInto(ctx, child, level + 1, data, amount, key, u) || Err_Flag()) return false;
  // The recursion has read and perhaps written other blocks, so the view is loaded again. The
  // position r still holds, because only pages below this one were changed.
  if (!LoadPage(h, block, v)) return false;
  const int n = h.min_fill;
  if (v.Count() < h.capacity) {
    // The item from below lies between items r and r + 1, so it goes in directly after the r items
    // below the key.
    Vtree_Page_Insert(block, r + 1, u);
    if (ctx.structural) Blk_Write_Through(block);
    return false;
  }
  // Split at the median: the old page keeps n items, b takes the last n.
  VtreePage page = VtreePage::Decode(v);
  ctx.BeginStructural();
  page.items.insert(page.items.begin() + r, u);
  VtreePage b;
  // A full page holds 2n items and the new one makes 2n + 1, so index n is the median. With n = 2,
  // items 1 and 2 stay, item 3 moves up, and 4 and 5 go to b.
  TVtreeItem v_up = page.items[n];
  // The median's child holds the keys between the median and b's first item, so it becomes b's
  // leftmost child. That frees the median's child field to refer to b itself.
  b.leftmost = v_up.child;
  b.items.assign(page.items.begin() + n + 1, page.items.end());
  page.items.resize(n);
  const int32_t nb = NewPage(ctx, b);
  if (!nb) return false;
  if (!StorePage(ctx, block, page)) return false;
  v_up.child = nb;
  up = v_up;
  return true;
}

// ---- deletion ----

// Underflow of child s (0: the leftmost) of `parent`. Returns true when the
// parent is left with fewer than n items.
bool Rebalance(EditContext& ctx, int32_t parent_block, VtreePage& parent, int s) {
  TVtreeHandle& h = *ctx.h;
  const int n = h.min_fill;
  const int pc = static_cast<int>(parent.items.size());
  if (pc == 0 || s > pc) {
    Err_Report(kErrCorruptIndex, "(8) empty inner page " + std::to_string(parent_block));
    return false;
  }
  // Children count from 0 for the leftmost, but the items vector starts at index 0, so child s
  // hangs on items[s - 1] and items[s] separates it from its right neighbour.
  const int32_t a_block = s == 0 ? parent.leftmost : parent.items[s - 1].child;
  VtreePage a;
  if (!LoadPage(h, a_block, a)) return false;
  // Borrowing moves keys between pages a reader's cursor may hold, so it
  // counts as a structural change as merging does.
  ctx.BeginStructural();
  if (s < pc) {
    const int32_t b_block = parent.items[s].child;
    VtreePage b;
    if (!LoadPage(h, b_block, b)) return false;
    const int mb = static_cast<int>(b.items.size());
    // The underfull page a has n - 1 items, and k is the number it gains, separator included. With
    // n = 3 and 6 items in b, k is 2: a grows from 2 to 4 and b shrinks to 4. When b has only n
    // items k is 0, and the two pages are merged.
    const int k = (mb - n + 1) / 2;
    TVtreeItem sep = parent.items[s];
    // The separator comes down to the end of a, and b's leftmost subtree, which holds the keys
    // just above it, becomes its child.
    sep.child = b.leftmost;
    a.items.push_back(sep);
    if (k > 0) {
      a.items.insert(a.items.end(), b.items.begin(), b.items.begin() + (k - 1));
      // Item k of b becomes the new separator. Its old child holds the smallest keys left in b and
      // so becomes b's leftmost child; the item itself now refers to b.
      TVtreeItem up = b.items[k - 1];
      b.leftmost = up.child;
      up.child = b_block;
      parent.items[s] = up;
      b.items.erase(b.items.begin(), b.items.begin() + k);
      StorePage(ctx, a_block, a);
      StorePage(ctx, b_block, b);
      StorePage(ctx, parent_block, parent);
      return false;
    }
    a.items.insert(a.items.end(), b.items.begin(), b.items.end());
    // A merge joins n - 1 items, the separator and n items, which is exactly the capacity of 2n.
    // More than that means that a page had a wrong number of items.
    if (static_cast<int>(a.items.size()) > h.capacity) {
      Err_Report(kErrCorruptIndex, "(7) overfull merge");
      return false;
    }
    // This item held the parent's reference to b, so it goes together with b, while its key lives
    // on in a. The parent loses an item and may underflow in turn, which the return value reports.
    parent.items.erase(parent.items.begin() + s);
    StorePage(ctx, a_block, a);
    Blk_Free_Block(b_block);
    StorePage(ctx, parent_block, parent);
    return static_cast<int>(parent.items.size()) < n;
  }
  // a is the rightmost child: its left neighbour b.
  const int32_t b_block = s == 1 ? parent.leftmost : parent.items[s - 2].child;
  VtreePage b;
  if (!LoadPage(h, b_block, b)) return false;
  // Here mb counts the separator too. With n = 3 and 6 items in b, mb is 7 and k is 2: b's last
  // item and the separator move to the front of a, b's fifth item goes up, and both pages end with
  // 4 items.
  const int mb = static_cast<int>(b.items.size()) + 1;
  const int k = (mb - n) / 2;
  TVtreeItem sep = parent.items[s - 1];
  sep.child = a.leftmost;
  if (k > 0) {
    std::vector<TVtreeItem> moved(b.items.begin() + (mb - k), b.items.end());  // last k - 1
    moved.push_back(sep);
    a.items.insert(a.items.begin(), moved.begin(), moved.end());
    TVtreeItem up = b.items[mb - k - 1];
    // The item going up gives its child to a as the leftmost subtree, since those keys lie between
    // it and the first item moved; only then is it pointed at a.
    a.leftmost = up.child;
    up.child = a_block;
    parent.items[s - 1] = up;
    b.items.resize(mb - k - 1);
    StorePage(ctx, a_block, a);
    StorePage(ctx, b_block, b);
    StorePage(ctx, parent_block, parent);
    return false;
  }
  b.items.push_back(sep);
  b.items.insert(b.items.end(), a.items.begin(), a.items.end());
  if (static_cast<int>(b.items.size()) > h.capacity) {
    Err_Report(kErrCorruptIndex, "(7) overfull merge");
    return false;
  }
  // Page a was the rightmost child, so its separator is the parent's last item.
  parent.items.pop_back();
  StorePage(ctx, b_block, b);
  Blk_Free_Block(a_block);
  StorePage(ctx, parent_block, parent);
  return static_cast<int>(parent.items.size()) < n;
}

// Takes the greatest item of the subtree at `block` into `into` (keeping its
// child). Returns true when `block` underflowed.
bool TakeGreatest(EditContext& ctx, int32_t block, int level, TVtreeItem& into) {
  TVtreeHandle& h = *ctx.h;
  if (TooDeep(level)) return false;
  VtreePageView v;
  if (!LoadPage(h, block, v)) return false;
  const int m = v.Count();
  if (m == 0) {
    Err_Report(kErrCorruptIndex, "(8) empty page " + std::to_string(block));
    return false;
  }
  const int32_t child = v.Child(m);
  if (child != 0) {
    if (!TakeGreatest(ctx, child, level + 1, into) || Err_Flag()) return false;
    VtreePage page;
    if (!LoadPage(h, block, page)) return false;
    // The subtree that underflowed hangs on the last item, so it is child m.
    return Rebalance(ctx, block, page, m);
  }
  // The child is left out on purpose: the item goes into an inner page, where it must keep
  // referring to the subtree on the right of the deleted key.
  into.data = v.Data(m);
  into.field = v.Field(m);
  into.key = v.Key(m);
  Vtree_Page_Remove(block, m);
  if (ctx.structural) Blk_Write_Through(block);
  return m - 1 < h.min_fill;
}

// Returns true when `block` underflowed.
bool DeleteFrom(EditContext& ctx, int32_t block, int level, std::string_view key) {
  TVtreeHandle& h = *ctx.h;
  // The search went past a leaf: the key is absent, and existed stays false.
  if (block == 0) return false;
  if (TooDeep(level)) return false;
  VtreePageView v;
  if (!LoadPage(h, block, v)) return false;
  bool found = false;
  const int r = SearchPage(v, key, found);
  const int m = v.Count();
  if (found) {
    ctx.existed = true;
    const int32_t left = r == 1 ? v.Leftmost() : v.Child(r - 1);
    if (left == 0) {
      Vtree_Page_Remove(block, r);
      if (ctx.structural) Blk_Write_Through(block);
      return m - 1 < h.min_fill;
    }
    // An inner item can't simply be removed, as it separates two subtrees. The greatest key of its
    // left subtree takes its place, which keeps the order and takes the item from a leaf. Starting
    // from a copy of item r preserves its child.
    TVtreeItem replacement = v.Item(r);
    const bool under = TakeGreatest(ctx, left, level + 1, replacement);
    if (Err_Flag()) return false;
    // The replacement must be in the page before Rebalance loads it, because rebalancing may move
    // this very item down as a separator.
    Vtree_Page_Replace(block, r, replacement);
    if (ctx.structural) Blk_Write_Through(block);
    if (!under) return false;
    VtreePage page;
    if (!LoadPage(h, block, page)) return false;
    // The left subtree of item r is child r - 1.
    return Rebalance(ctx, block, page, r - 1);
  }
  const int32_t child = r == 0 ? v.Leftmost() : v.Child(r);
  if (!DeleteFrom(ctx, child, level + 1, key) || Err_Flag()) return false;
  VtreePage page;
  if (!LoadPage(h, block, page)) return false;
  return Rebalance(ctx, block, page, r);
}

// ---- reading ----

// Descends to the key and sets the cursor; true when found.
bool Descend(TVtreeHandle& h, std::string_view key, int32_t& data, int32_t& field) {
  h.depth = 0;
  int32_t page = h.root;
  bool found = false;
  while (page != 0 && !found) {
    if (TooDeep(h.depth)) {
      h.depth = 0;
      return false;
    }
    VtreePageView v;
    if (!LoadPage(h, page, v)) {
      h.depth = 0;
      return false;
    }
    const int hi = SearchPage(v, key, found);
    // Each level keeps its page and the number of items below the key, or the matching item. This
    // path is the cursor that StepOnce continues from.
    h.path[h.depth++] = {page, hi};
    if (found) {
      data = v.Data(hi);
      field = v.Field(hi);
    } else {
      page = hi == 0 ? v.Leftmost() : v.Child(hi);
    }
  }
  // For an absent key the cursor backs up to the nearest item below it, so the next step yields
  // the first key above it. If no item is below it the depth becomes 0, from which stepping starts
  // at the smallest key.
  if (!found) {
    while (h.depth > 1 && h.path[h.depth - 1].index == 0) --h.depth;
    if (h.depth > 0 && h.path[h.depth - 1].index == 0) h.depth = 0;
  }
  return found;
}

// One step from the cursor; false at the end (or after an error).
bool StepOnce(TVtreeHandle& h, int32_t& data, int32_t& field, ShortString& key) {
  int32_t page;
  if (h.depth == 0) {
    page = h.root;
  } else {
    VtreePageView v;
    const TVtreeHandle::Level& top = h.path[h.depth - 1];
    if (!LoadPage(h, top.page, v)) return false;
    if (top.index > v.Count()) {
      Blk_Report_Corrupt("(1) cursor beyond page " + std::to_string(top.page));
      return false;
    }
    // The keys that follow an item are first those in its child's subtree, so the step goes down
    // there before it moves on within the page.
    page = top.index == 0 ? v.Leftmost() : v.Child(top.index);
  }
  while (page != 0) {
    if (TooDeep(h.depth)) {
      h.depth = 0;
      return false;
    }
    VtreePageView v;
    if (!LoadPage(h, page, v)) return false;
    // Index 0 means standing before the first item of the page.
    h.path[h.depth++] = {page, 0};
    page = v.Leftmost();
  }
  while (h.depth > 0) {
    VtreePageView v;
    TVtreeHandle::Level& top = h.path[h.depth - 1];
    if (!LoadPage(h, top.page, v)) return false;
    // Used-up pages are left until one has a further item. After item 3 of a leaf with 3 items,
    // the path drops to the parent, whose next item is the next key.
    if (top.index < v.Count()) {
      ++top.index;
      data = v.Data(top.index);
      field = v.Field(top.index);
      key = v.Key(top.index);
      return true;
    }
    if (h.depth < 2) break;
    --h.depth;
  }
  // With the depth back at 0, another step after the end would start again at the smallest key.
  h.depth = 0;
  return false;
}

// Whether the counter moved since the snapshot (the updater never waits).
bool Changed(TVtreeHandle& h) {
  if (Blk_Writing_Allowed()) {
    h.change_snapshot = Blk_Get_Tree_Change(h.tree);
    return false;
  }
  const int32_t c = Blk_Get_Tree_Change(h.tree);
  if (c == h.change_snapshot) return false;
  // The snapshot moves along, so each change is reported once, and a retry loop ends as soon as
  // the counter stands still between two calls.
  h.change_snapshot = c;
  return true;
}

// Items per page: as many of the longest key as a block holds, an even number.
void SetKeyLength(TVtreeHandle& h, int max_key_length) {
  h.max_key_length = static_cast<int16_t>(max_key_length);
  int cap = 2046 / (h.max_key_length + 14);
  // An even capacity lets a split leave exactly half of it in both pages. For a key length of 255,
  // 2046 / 269 gives 7, which becomes 6 with a minimum fill of 3.
  cap -= cap % 2;
  h.capacity = static_cast<int16_t>(cap > kVtreeMaxItems ? kVtreeMaxItems : cap);
  h.min_fill = static_cast<int16_t>(h.capacity / 2);
}

void GiveUp() {
  Blk_Set_Index_Busy(true);
  Err_Report(kErrIndexBusy, {});
}

}  // namespace

bool Vtree_Found() { return Found(); }

void Vtree_Create(TVtreeHandle& h, int tree) {
  h = TVtreeHandle{};
  h.tree = static_cast<int16_t>(tree);
  SetKeyLength(h, tree == 2 ? kVtreeNameKeyLength : kVtreeWordKeyLength);
  Blk_Set_Tree_Root(tree, 0);
}

void Vtree_Open(TVtreeHandle& h, int tree, int max_key_length) {
  h = TVtreeHandle{};
  h.tree = static_cast<int16_t>(tree);
  // Lengths outside 1 to 255 are pulled to the nearer end, so 0 becomes 1 and 300 becomes 255.
  SetKeyLength(h, max_key_length < 1 ? 1 : max_key_length > 255 ? 255 : max_key_length);
  h.root = Blk_Get_Tree_Root(tree);
  h.change_snapshot = Blk_Get_Tree_Change(tree);
}

void Vtree_Close(TVtreeHandle& h) {
  // Only a writer stores its root; a reader's copy may be out of date.
  if (Blk_Writing_Allowed()) Blk_Set_Tree_Root(h.tree, h.root);
  h.depth = 0;
}

void Vtree_Refresh(TVtreeHandle& h) {
  if (!Blk_Is_Shared()) return;
  Blk_Reload_Header();
  h.root = Blk_Get_Tree_Root(h.tree);
  // The path may name pages of the earlier tree, so it is dropped, while last_key stays for
  // finding the place again.
  h.depth = 0;
}

void Vtree_Reset_Cursor(TVtreeHandle& h) {
  h.depth = 0;
  h.has_last_key = false;
}

void Vtree_Find_Key(TVtreeHandle& h, std::string_view key, int32_t& data, int32_t& field) {
  Found() = false;
  for (int attempt = 0; Changed(h); ++attempt) {
    if (attempt >= kVtreeStabilityAttempts) {
      GiveUp();
      return;
    }
    // The wait grows with each attempt and is zero for the first. The root is then reloaded, and
    // the loop condition tests whether the counter moved again meanwhile.
    plat::Sleep(kVtreeStabilityStepMs * attempt);
    Vtree_Refresh(h);
  }
  Found() = Descend(h, key, data, field);
  // The key asked for is kept even when it is absent, because Descend can place the cursor just
  // below it again. With depth 0 there is no place to keep.
  h.last_key = key;
  h.has_last_key = h.depth > 0;
}

void Vtree_Find_Key_Or_Next(TVtreeHandle& h, ShortString& key, int32_t& data, int32_t& field) {
  Vtree_Find_Key(h, key, data, field);
  if (Found() || Err_Flag()) return;
  // The key is overwritten with the one found, and Vtree_Found then tells whether there was a next
  // key at all.
  Vtree_Next_Key(h, data, field, key);
}

void Vtree_Next_Key(TVtreeHandle& h, int32_t& data, int32_t& field, ShortString& key) {
  Found() = false;
  for (int attempt = 0;; ++attempt) {
    if (Changed(h)) {
      if (attempt >= kVtreeStabilityAttempts) {
        GiveUp();
        return;
      }
      plat::Sleep(kVtreeStabilityStepMs * attempt);
      Vtree_Refresh(h);
      if (h.has_last_key) {
        int32_t d, f;
        // This works even if last_key has since been deleted, as the cursor then stands on the
        // nearest key below it. Without a last key, the refresh has already set the cursor to the
        // start.
        Descend(h, h.last_key, d, f);
        if (Err_Flag()) return;
      }
      continue;  // accepted only when the counter stood still meanwhile
    }
    // The step fills local variables, so a result thrown away after a change never reaches the
    // caller.
    ShortString k;
    int32_t d = 0, f = 0;
    const bool got = StepOnce(h, d, f, k);
    if (Err_Flag()) return;
    // A change during the step may have shown a mixed tree: step again from
    // the last key.
    if (!Blk_Writing_Allowed() && Blk_Is_Shared() && Blk_Get_Tree_Change(h.tree) != h.change_snapshot) continue;
    if (got) {
      key = k;
      data = d;
      field = f;
      h.last_key = k;
      h.has_last_key = true;
    } else {
      h.has_last_key = false;
    }
    Found() = got;
    return;
  }
}

bool Vtree_Insert_Key(TVtreeHandle& h, int32_t data, int32_t amount, ShortString& key) {
  // An overlong key is cut in the caller's own string, so the caller sees the key as it was
  // stored.
  if (key.size() > static_cast<size_t>(h.max_key_length)) key.resize(h.max_key_length);
  EditContext ctx;
  ctx.h = &h;
  TVtreeItem up;
  const bool moved = InsertInto(ctx, h.root, 0, data, amount, key, up);
  ctx.EndStructural();
  // An item leaving the top means that the root was split or the tree was empty. The new root gets
  // the old one as its leftmost child, 0 for an empty tree. Growing only at the top keeps all
  // leaves at the same depth.
  if (moved && !Err_Flag()) {
    Blk_Bump_Tree_Change(h.tree);
    VtreePage root;
    root.leftmost = h.root;
    root.items.push_back(up);
    EditContext rctx;
    rctx.h = &h;
    const int32_t nr = NewPage(rctx, root);
    if (nr) {
      // The new root is locked before the header can name it and unlocked only after its bytes are
      // written through.
      Blk_Lock_Block(nr);
      SetRoot(h, nr);
      Blk_Write_Through(nr);
      Blk_Unlock_Block(nr);
    }
  }
  h.depth = 0;
  h.has_last_key = false;
  if (ctx.added && !Err_Flag()) Blk_Set_Key_Count(h.tree, Blk_Get_Key_Count(h.tree) + 1);
  // True means that the key is new; updating an existing key gives false, also from Vtree_Found.
  Found() = ctx.added && !Err_Flag();
  return Found();
}

void Vtree_Delete_Key(TVtreeHandle& h, std::string_view key) {
  EditContext ctx;
  ctx.h = &h;
  const bool under = DeleteFrom(ctx, h.root, 0, key);
  ctx.EndStructural();
  if (under && !Err_Flag()) {
    VtreePage root;
    // A root may hold fewer items than the minimum, so an underflow here matters only when no item
    // is left. Its leftmost child then becomes the root, and the tree loses a level; after the
    // last key that child is 0.
    if (LoadPage(h, h.root, root) && root.items.empty()) {
      Blk_Bump_Tree_Change(h.tree);
      const int32_t old = h.root;
      Blk_Lock_Block(root.leftmost);
      Blk_Free_Block(old);
      SetRoot(h, root.leftmost);
      Blk_Unlock_Block(root.leftmost);
    }
  }
  h.depth = 0;
  h.has_last_key = false;
  if (ctx.existed && !Err_Flag()) Blk_Set_Key_Count(h.tree, Blk_Get_Key_Count(h.tree) - 1);
  // After a deletion, Vtree_Found tells whether the key had been there.
  Found() = ctx.existed;
}

void Vtree_Dump_Page(int32_t block) {
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(block, length);
  if (!p) return;
  VtreePageView v(p, length);
  if (!v.Check(kVtreeNameKeyLength, block)) return;
  Msg_Line("Page " + std::to_string(block));
  Msg_Line("     Items on page = " + std::to_string(v.Count()));
  Msg_Line("     Backwards Ref = " + std::to_string(v.Leftmost()));
  Msg_Line("     Size of Page  = " + std::to_string(length));
  for (int i = 1; i <= v.Count(); ++i) {
    Msg_Line("     Item " + std::to_string(i) + " Offset= " + std::to_string(LoadLeI16(p + 4 + 2 * i)) + "  " +
             "Pageref=" + std::to_string(v.Child(i)) + " Dataref=" + std::to_string(v.Data(i)) +
             " Field=" + std::to_string(v.Field(i)) + " Key=\"" + std::string(v.Key(i)) + "\"");
  }
}

namespace {

// The bounds lo and hi are the separators around this subtree; keys must lie strictly between
// them, and null means no bound on that side. The first leaf reached sets leaf_level, which the
// others must match. Visits come in ascending key order, each inner item between its two subtrees.
bool CheckSubtree(const TVtreeHandle& h, int32_t block, int level, const ShortString* lo, const ShortString* hi,
                  int& leaf_level, std::string* reason, int64_t& keys,
                  const std::function<void(const TVtreeItem&)>& visit) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why + " at page " + std::to_string(block);
    return false;
  };
  if (level >= kVtreeMaxDepth) return fail("too deep");
  VtreePage page;
  if (!LoadPage(h, block, page)) return fail("unreadable");
  const int m = static_cast<int>(page.items.size());
  if (m > h.capacity) return fail("overfull");
  // The minimum fill doesn't apply to the root, which needs only one item.
  if (level > 0 && m < h.min_fill) return fail("underfull");
  if (level == 0 && m < 1) return fail("empty root");
  const bool leaf = page.leftmost == 0;
  for (int i = 0; i < m; ++i) {
    const auto& it = page.items[i];
    // A page is a leaf when its leftmost child is 0, and then every item must lack a child; in an
    // inner page every item must have one.
    if ((it.child == 0) != leaf) return fail("mixed leaf and inner items");
    if (i > 0 && Vtree_Compare_Keys(page.items[i - 1].key, it.key) >= 0) return fail("keys out of order");
    if (lo && Vtree_Compare_Keys(*lo, it.key) >= 0) return fail("key below its range");
    if (hi && Vtree_Compare_Keys(it.key, *hi) >= 0) return fail("key above its range");
  }
  keys += m;
  if (leaf) {
    if (leaf_level < 0) leaf_level = level;
    if (leaf_level != level) return fail("leaves at different depths");
    if (visit)
      for (const TVtreeItem& it : page.items) visit(it);
    return true;
  }
  for (int i = 0; i <= m; ++i) {
    const int32_t child = i == 0 ? page.leftmost : page.items[i - 1].child;
    const ShortString* clo = i == 0 ? lo : &page.items[i - 1].key;
    const ShortString* chi = i == m ? hi : &page.items[i].key;
    // Copies: the recursion may reload pages.
    ShortString a = clo ? *clo : ShortString(), b = chi ? *chi : ShortString();
    if (!CheckSubtree(h, child, level + 1, clo ? &a : nullptr, chi ? &b : nullptr, leaf_level, reason, keys, visit))
      return false;
    if (visit && i < m) visit(page.items[i]);
  }
  return true;
}

}  // namespace

bool Vtree_Check(const TVtreeHandle& h, std::string* reason, int64_t* keys,
                 const std::function<void(const TVtreeItem&)>& visit) {
  int64_t count = 0;
  int leaf_level = -1;
  // An empty tree passes with a count of 0. After a failure the count covers only the pages passed
  // so far, and visit may already have been called for some keys.
  const bool ok = h.root == 0 || CheckSubtree(h, h.root, 0, nullptr, nullptr, leaf_level, reason, count, visit);
  if (keys) *keys = count;
  return ok;
}

}  // namespace kelm
