#include "engine/index/chains/chain_removal.h"

#include <cstring>
#include <memory>
#include <utility>

#include "engine/core/error.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/chains/nibble_window.h"
#include "engine/index/store/block_store.h"

namespace kelm {

namespace {

struct LocalBlock {
  int32_t num = 0;
  uint8_t d[kChainMaxBlockLength + 8] = {};  // a rewritten number may pass the limit before it is checked
  ChainBlockHeader pb;
  bool changed = false;
};

// The removal's side of the block store: its reads, writes and frees, and
// its reports. On the store (errors reported) or planned from a snapshot.
struct StoreSide {
  bool Load(int32_t block, LocalBlock& lb) {
    int16_t length = 0;
    const uint8_t* bytes = Blk_Read_Block(block, length);
    if (!bytes) return false;
    lb.num = block;
    lb.changed = false;
    return Chain_Parse_Block(block, bytes, length, lb.d, lb.pb);
  }
  bool Store(LocalBlock& lb) {
    lb.changed = false;
    const int16_t length = Chain_Block_Length(lb.pb.n, lb.pb.has_link);
    uint8_t* out = Blk_Write_Block(lb.num, length);
    if (!out) return false;
    Fill(lb, length, out);
    return true;
  }
  bool Free(int32_t block) {
    Blk_Free_Block(block);
    return !Err_Flag();
  }
  void Corrupt(int32_t block, const char* why) { Chain_Report_Corrupt(block, why); }
  void Out_Of_Range() { Err_Report(kErrCorruptIndex, "(6)"); }

  // A changed block's bytes: header, link, nibbles.
  static void Fill(const LocalBlock& lb, int16_t length, uint8_t* out) {
    Chain_Write_Header(out, lb.pb.n, lb.pb.has_link, lb.pb.link);
    const int offset = lb.pb.has_link ? 6 : 2;
    std::memcpy(out + offset, lb.d, static_cast<size_t>(length - offset));
  }
};

// Blocks from a snapshot, the store's calls written down in order; nothing
// is reported (a walk that would fail is left to the store's walk).
struct PlanSide {
  const BlkSnapshot& blocks;
  ChainRemovalSteps& log;
  bool Load(int32_t block, LocalBlock& lb) {
    const uint8_t* bytes = nullptr;
    int16_t length = 0;
    const char* why = nullptr;
    if (!blocks.Read(block, bytes, length) || !Chain_Parse_Quietly(bytes, length, lb.d, lb.pb, &why)) return false;
    lb.num = block;
    lb.changed = false;
    log.steps.push_back({block, 0, ChainRemovalSteps::kRead, 0});
    return true;
  }
  bool Store(LocalBlock& lb) {
    lb.changed = false;
    const int16_t length = Chain_Block_Length(lb.pb.n, lb.pb.has_link);
    const size_t at = log.bytes.size();
    log.bytes.resize(at + static_cast<size_t>(length));
    StoreSide::Fill(lb, length, log.bytes.data() + at);
    log.steps.push_back({lb.num, length, ChainRemovalSteps::kWrite, at});
    return true;
  }
  bool Free(int32_t block) {
    log.steps.push_back({block, 0, ChainRemovalSteps::kFree, 0});
    return true;
  }
  void Corrupt(int32_t, const char*) {}
  void Out_Of_Range() {}
};

// The walk of Chain_Remove; removed(doc) says which documents go.
template <class Side, class Removed>
ChainRemoval RemoveFromChain(Side& side, int32_t head, const Removed& removed, int32_t lowest, int32_t bound,
                             int64_t limit) {
  ChainRemoval result;
  result.head = head;
  if (head <= 0) return result;
  auto cur = std::make_unique<LocalBlock>();
  auto older = std::make_unique<LocalBlock>();
  auto newer = std::make_unique<LocalBlock>();
  bool have_newer = false, have_older = false;
  int32_t base = -1;  // document of the last kept reference: what the next X is relative to
  bool stop = false;
  int64_t visited = 1;
  auto fail = [&]() {
    result.failed = true;
    return result;
  };
  if (!side.Load(head, *cur)) return fail();

  for (;;) {
    int32_t& b = cur->pb.n;
    int32_t p = b;
    // Triples read ahead from one window, the next at p; a removal changes
    // the bytes below it and drops them.
    NibTriple ahead[4];
    int ahead_n = 0, ahead_i = 0;
    while (p > 0 && !stop) {
      const int32_t a = p;
      uint32_t x, para, word;
      if (ahead_i == ahead_n && p >= kNibWindowFrom) {
        ahead_n = Nib_Window_Triples(cur->d, p, ahead, 4);
        ahead_i = 0;
      }
      if (ahead_i < ahead_n) {
        const NibTriple& t = ahead[ahead_i++];
        x = t.first, para = t.second, word = t.third, p = t.next;
      } else if (!Chain_Read_Checked(cur->d, p, x) || !Chain_Read_Checked(cur->d, p, para) || !Chain_Read_Checked(cur->d, p, word)) {
        side.Corrupt(cur->num, "bad reference");
        return fail();
      }
      const int64_t doc = base < 0 ? int64_t{x} : int64_t{base} - x;
      if (doc < 1 || doc > bound) {
        side.Out_Of_Range();
        return fail();
      }
      const int32_t before = p;  // a': the position before the triple
      if (doc >= lowest && removed(static_cast<int32_t>(doc))) {
        ++result.removed;
        cur->changed = true;
        ahead_n = ahead_i = 0;
        if (before > 0) {
          // The next older X is in this block: rewrite it, then close the gap.
          int32_t t = before;
          uint32_t xo;
          if (!Chain_Read_Checked(cur->d, t, xo)) {
            side.Corrupt(cur->num, "bad reference");
            return fail();
          }
          if (base < 0 && xo >= x) {
            side.Corrupt(cur->num, "document below 1");
            return fail();
          }
          const uint32_t nx = base < 0 ? x - xo : x + xo;
          int32_t q = t;
          Nib_Write_Number(cur->d, q, nx);
          Nib_Move(cur->d, a + 1, q + 1, b - a);
          b -= a - q;
          p = q;
        } else {
          // The removed reference was the oldest of its block: the next older X
          // ends the linked block (none past the chain's oldest block).
          if (cur->pb.has_link) {
            if (!have_older) {
              if (++visited > limit) {
                side.Corrupt(cur->num, "link cycle");
                return fail();
              }
              if (!side.Load(cur->pb.link, *older)) return fail();
              have_older = true;
            }
            int32_t t = older->pb.n;
            uint32_t xo;
            if (t <= 0 || !Chain_Read_Checked(older->d, t, xo) || (base < 0 && xo >= x)) {
              side.Corrupt(older->num, "bad reference");
              return fail();
            }
            const uint32_t nx = base < 0 ? x - xo : x + xo;
            int32_t q = t;
            Nib_Write_Number(older->d, q, nx);
            if (q > kChainMaxNibbles) {
              side.Corrupt(older->num, "nibble count past the limit after a removal");
              return fail();
            }
            older->pb.n = q;
            older->changed = true;
          }
          Nib_Move(cur->d, a + 1, 1, b - a);
          b -= a;
          p = 0;
        }
        if (b < 0) {
          side.Corrupt(cur->num, "HwDelete-04: removal ran past the block");
          return fail();
        }
        continue;
      }
      base = static_cast<int32_t>(doc);
      if (doc < lowest) stop = true;
    }

    // Done with this block: it stays (written when changed) or goes.
    bool cur_kept = true;
    if (cur->changed && cur->pb.n == 0) {
      cur_kept = false;
      if (!side.Free(cur->num)) return fail();
      if (have_newer) {
        newer->pb.link = cur->pb.link;
        newer->pb.has_link = cur->pb.has_link;  // the newer block may become the oldest
        newer->changed = true;
      } else {
        result.head = cur->pb.has_link ? cur->pb.link : 0;
      }
    }
    if (have_newer && newer->changed && !side.Store(*newer)) return fail();
    if (cur_kept) {
      std::swap(newer, cur);
      have_newer = true;
    }
    const int32_t next = cur_kept ? newer->pb.link : cur->pb.link;
    const bool next_exists = cur_kept ? newer->pb.has_link : cur->pb.has_link;
    if (stop || !next_exists) break;
    if (have_older) {
      std::swap(cur, older);
      have_older = false;
    } else {
      if (++visited > limit) {
        side.Corrupt(next, "link cycle");
        return fail();
      }
      if (!side.Load(next, *cur)) return fail();
    }
  }
  if (have_newer && newer->changed && !side.Store(*newer)) return fail();
  if (have_older && older->changed && !side.Store(*older)) return fail();
  return result;
}

}  // namespace

ChainRemoval Chain_Remove(int32_t head, bool (*removed)(int32_t doc, const void* ctx), const void* ctx,
                          int32_t lowest, int32_t bound) {
  StoreSide side;
  return RemoveFromChain(side, head, [&](int32_t doc) { return removed(doc, ctx); }, lowest, bound,
                         Chain_Store_Blocks().Block_Limit());
}

ChainRemoval Chain_Remove(int32_t head, const ChainRemovalSet& removed, int32_t lowest, int32_t bound) {
  StoreSide side;
  return RemoveFromChain(side, head, [&](int32_t doc) { return removed.Test(doc); }, lowest, bound,
                         Chain_Store_Blocks().Block_Limit());
}

bool Chain_Plan_Removal(int32_t head, const BlkSnapshot& blocks, const ChainRemovalSet& removed, int32_t lowest,
                        int32_t bound, int64_t limit, ChainRemovalSteps& log, ChainRemoval& result) {
  const size_t steps = log.steps.size(), bytes = log.bytes.size();
  PlanSide side{blocks, log};
  result = RemoveFromChain(side, head, [&](int32_t doc) { return removed.Test(doc); }, lowest, bound, limit);
  if (!result.failed && head > 0) return true;
  log.steps.resize(steps);
  log.bytes.resize(bytes);
  return false;
}

bool Chain_Replay_Removal(const ChainRemovalSteps& log, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const ChainRemovalSteps::Step& s = log.steps[i];
    switch (s.op) {
      case ChainRemovalSteps::kRead:
        // The bytes come when a write needs them: the cache goes as a read.
        Blk_Touch_Block(s.block);
        break;
      case ChainRemovalSteps::kWrite: {
        uint8_t* out = Blk_Write_Block(s.block, s.length);
        if (!out) return false;
        std::memcpy(out, log.bytes.data() + s.at, static_cast<size_t>(s.length));
        break;
      }
      case ChainRemovalSteps::kFree:
        Blk_Free_Block(s.block);
        break;
    }
    if (Err_Flag()) return false;
  }
  return true;
}

}  // namespace kelm
