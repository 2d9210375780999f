#include "engine/index/chains/occurrence_chain.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "engine/core/error.h"
#include "engine/core/paged_memory.h"
#include "engine/index/store/block_store.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/chains/nibble_window.h"
#include "platform/byte_order.h"
#include "platform/registry/worker_count.h"

namespace kelm {
namespace {

class StoreBlocks final : public ChainBlocks {
 public:
  const uint8_t* Read(int32_t block, int16_t& length) override { return Blk_Read_Block(block, length); }
  void Done(int32_t block) override { Blk_Demote_Block(block); }
  int64_t Block_Limit() override { return Blk_Block_Limit(); }
};

void ReportCorrupt(int32_t block, const char* why) {
  Blk_Report_Corrupt("(chain block " + std::to_string(block) + ": " + why + ")");
}

// Reads one number ending at p from `nibbles` (p >= 1); false when it has no
// start mark inside the block or more digits than a 32-bit value.
bool ReadChecked(const uint8_t* nibbles, int32_t& p, uint32_t& value) {
  value = 0;
  for (int k = 0; k < kNibMaxDigits; ++k) {
    if (p <= 0) return false;
    const uint8_t nib = Nib_Get(nibbles, p--);
    value |= static_cast<uint32_t>(nib & 7) << (3 * k);
    if (nib & 8) return k < kNibMaxDigits - 1 || (nib & 7) <= 3;
  }
  return false;
}

// A block's header checked against its stored length; copies its nibble bytes.
struct ParsedBlock {
  int32_t n = 0;
  int32_t link = 0;
  bool has_link = false;
};
// Checks a block's header against its stored length; quietly: nothing reported.
bool ParseHeader(const uint8_t* bytes, int16_t length, ParsedBlock& out, const char** why) {
  *why = nullptr;
  if (length < 2) return *why = "too short", false;
  const uint16_t header = LoadLe16(bytes);
  out.has_link = (header & kChainNoLink) == 0;
  out.n = header & 0x7FFF;
  const int offset = out.has_link ? 6 : 2;
  if (out.has_link) {
    if (length < 6) return *why = "too short for its link", false;
    out.link = LoadLeI32(bytes + 2);
    if (out.link <= 0) return *why = "bad link", false;
  } else {
    out.link = 0;
  }
  if (out.n > kChainMaxNibbles || (out.n + 1) / 2 + offset > length)
    return *why = "nibble count beyond the block", false;
  return true;
}
// ParseHeader, then the nibble bytes into `nibbles` (kChainMaxBlockLength, the
// rest cleared); quietly.
bool ParseQuietly(const uint8_t* bytes, int16_t length, uint8_t* nibbles, ParsedBlock& out, const char** why) {
  if (!ParseHeader(bytes, length, out, why)) return false;
  const int offset = out.has_link ? 6 : 2;
  std::memset(nibbles, 0, kChainMaxBlockLength);
  std::memcpy(nibbles, bytes + offset, static_cast<size_t>((out.n + 1) / 2));
  return true;
}
bool ParseBlock(int32_t block, const uint8_t* bytes, int16_t length, uint8_t* nibbles, ParsedBlock& out) {
  const char* why = nullptr;
  if (!ParseQuietly(bytes, length, nibbles, out, &why)) return ReportCorrupt(block, why), false;
  return true;
}

}  // namespace

ChainBlocks& Chain_Store_Blocks() {
  static StoreBlocks blocks;
  return blocks;
}

// ---- reading ----

void ChainReader::Open(int32_t head) {
  corrupt_ = false;
  done_ = true;
  current_ = -1;
  p_ = 0;
  link_ = 0;
  blocks_read_ = 0;
  if (head <= 0) return;  // no chain (0) or a common word (-1)
  limit_ = blocks_.Block_Limit();
  done_ = false;
  Load(head);
}

bool ChainReader::Fail(const char* why) {
  if (!quiet_) ReportCorrupt(block_, why);
  corrupt_ = true;
  done_ = true;
  p_ = 0;
  return false;
}

bool ChainReader::Load(int32_t block) {
  block_ = block;
  if (++blocks_read_ > limit_) return Fail("chain longer than the store (link cycle)");
  int16_t length = 0;
  const uint8_t* bytes = blocks_.Read(block, length);
  if (!bytes) {
    corrupt_ = true;
    done_ = true;
    p_ = 0;
    return false;
  }
  ParsedBlock pb;
  if (!ParseBlock(block, bytes, length, data_, pb)) {
    corrupt_ = true;
    done_ = true;
    p_ = 0;
    return false;
  }
  p_ = pb.n;
  link_ = pb.link;
  return true;
}

bool ChainReader::NextSlow(TReference& ref) {
  while (!done_) {
    if (p_ == 0) {
      blocks_.Done(block_);
      if (link_ == 0) {
        done_ = true;
        return false;
      }
      if (!Load(link_)) return false;
      continue;
    }
    uint32_t x, para, word;
    if (!ReadChecked(data_, p_, x)) return Fail("bad number");
    if (!ReadChecked(data_, p_, para) || !ReadChecked(data_, p_, word)) return Fail("split reference");
    if (para > 0xFFFF || word > 0xFFFF) return Fail("paragraph or word out of range");
    if (current_ < 0) {
      if (x < 1 || x > 0x7FFFFFFF) return Fail("document out of range");
      current_ = static_cast<int32_t>(x);
    } else {
      if (x >= static_cast<uint32_t>(current_)) return Fail("document below 1");
      current_ -= static_cast<int32_t>(x);
    }
    ref.document = current_;
    ref.paragraph = static_cast<uint16_t>(para);
    ref.word = static_cast<uint16_t>(word);
    return true;
  }
  return false;
}

namespace {

// By the bit of a nibble's mark (4e + 3): the digits of nibbles 0..e, and
// where the digits of the nibbles after e begin.
struct MarkTables {
  uint64_t through[64] = {};
  uint8_t after[64] = {};
  constexpr MarkTables() {
    for (int e = 0; e < 16; ++e) {
      through[4 * e + 3] = (uint64_t{1} << (3 * (e + 1))) - 1;
      after[4 * e + 3] = static_cast<uint8_t>(3 * (e + 1));
    }
  }
};
constexpr MarkTables kMarkTables;

inline void Store(TReference* out, int32_t document, uint64_t paragraph, uint64_t word) {
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  const uint64_t v = uint64_t{static_cast<uint32_t>(document)} | (paragraph << 32) | (word << 48);
  std::memcpy(out, &v, sizeof v);
#else
  *out = TReference{document, static_cast<uint16_t>(paragraph), static_cast<uint16_t>(word)};
#endif
}

}  // namespace

// Whole triples inside a 64-bit window of the block come out of its marks and
// digits at once; whatever the window cannot settle (the block's first
// nibbles, numbers of more than ten nibbles, values out of range, the chain's
// newest reference) goes through Next(), which reports what is wrong.
int32_t ChainReader::Next_Run(TReference* out, int32_t max) {
  const MarkTables& t = kMarkTables;
  int32_t got = 0;
  while (got < max) {
    if (current_ >= 0) {
      int32_t p = p_, cur = current_;
      while (got < max && p >= kNibWindowFrom) {
        const uint64_t r = Nib_Window(data_, p);
        const uint64_t digits = Nib_Window_Digits(r);
        uint64_t m = r & kNibWindowMarks;
        int from = 0;  // the digit bit where the next number begins
        while (got < max) {
          if (m == 0) break;
          const int b1 = __builtin_ctzll(m);
          const uint64_t m1 = m & (m - 1);
          if (m1 == 0) break;
          const int b2 = __builtin_ctzll(m1);
          const uint64_t m2 = m1 & (m1 - 1);
          if (m2 == 0) break;
          const int b3 = __builtin_ctzll(m2);
          // Numbers of more than ten nibbles are Next()'s (a triple of ten
          // nibbles in all has none).
          if (t.after[b3] - from > 30 &&
              (t.after[b1] - from > 30 || t.after[b2] - t.after[b1] > 30 || t.after[b3] - t.after[b2] > 30))
            break;
          const uint64_t x = (digits & t.through[b1]) >> from;
          const uint64_t para = (digits & t.through[b2]) >> t.after[b1];
          const uint64_t word = (digits & t.through[b3]) >> t.after[b2];
          if (x >= static_cast<uint64_t>(cur) || (para | word) > 0xFFFF) break;
          cur -= static_cast<int32_t>(x);
          Store(out + got, cur, para, word);
          ++got;
          from = t.after[b3];
          m = m2 & (m2 - 1);
        }
        if (from == 0) break;
        p -= from / 3;
      }
      p_ = p;
      current_ = cur;
      if (got >= max) break;
    }
    const int32_t blocks = blocks_read_;
    if (!Next(out[got])) break;
    ++got;
    if (blocks_read_ != blocks) break;
  }
  return got;
}

// ---- decoding on several threads ----

namespace {

// The source of a lone block's walk: it never reads.
class NoBlocks final : public ChainBlocks {
 public:
  const uint8_t* Read(int32_t, int16_t& length) override { return length = 0, nullptr; }
  int64_t Block_Limit() override { return 1; }
};
NoBlocks& No_Blocks() {
  static NoBlocks none;
  return none;
}

// What a thread keeps between long chains; larger buffers are given back.
struct KeptBuffers {
  std::vector<uint8_t> bytes;
  ChainRefBuffer refs;
  bool bytes_taken = false;
  bool refs_taken = false;
};
KeptBuffers& Kept() {
  static thread_local KeptBuffers kept;
  return kept;
}
// A chain copy up to kKeptBytes is kept as it is for the next; one up to
// kLentBytes is kept lent back to the system: the caller writes the copy
// while the threads wait for its blocks, and fresh pages for a large one
// cost it a tenth of the find.
constexpr size_t kKeptBytes = size_t{32} << 20;
constexpr size_t kLentBytes = size_t{256} << 20;
constexpr size_t kKeptRefs = size_t{8} << 20;

}  // namespace

ChainCopy::ChainCopy() : bytes_(Kept().bytes_taken ? own_ : Kept().bytes) {
  kept_ = !Kept().bytes_taken;
  if (kept_) Kept().bytes_taken = true;
}
ChainCopy::~ChainCopy() {
  if (!kept_) return;
  if (bytes_.capacity() > kLentBytes) {
    std::vector<uint8_t>().swap(bytes_);
  } else if (bytes_.capacity() > kKeptBytes) {
    bytes_.clear();
    Vm_Lend_Back(bytes_.data(), bytes_.capacity());
  }
  Kept().bytes_taken = false;
}

void ChainRefBuffer::Grow(size_t n, size_t keep) {
  if (n <= size) return;
  std::unique_ptr<TReference[]> more(new TReference[n]);
  if (keep > 0) std::memcpy(more.get(), refs.get(), std::min(keep, size) * sizeof(TReference));
  refs = std::move(more);
  size = n;
}

ChainRefs::ChainRefs() : buffer(Kept().refs_taken ? own : Kept().refs) {
  kept = !Kept().refs_taken;
  if (kept) Kept().refs_taken = true;
}
ChainRefs::~ChainRefs() {
  if (!kept) return;
  if (buffer.size > kKeptRefs) buffer = ChainRefBuffer{};
  Kept().refs_taken = false;
}

bool ChainReader::Decode_Block_Quietly(const uint8_t* bytes, int16_t length, bool newest, TReference* out,
                                       int32_t& count, int32_t exactly) {
  count = 0;
  quiet_ = true;
  corrupt_ = false;
  done_ = true;
  link_ = 0;
  block_ = 0;
  blocks_read_ = limit_ = 1;
  ParsedBlock pb;
  const char* why = nullptr;
  if (!ParseHeader(bytes, length, pb, &why)) return false;
  std::memset(data_, 0, sizeof data_);
  std::memcpy(data_, bytes + (pb.has_link ? 6 : 2), static_cast<size_t>((pb.n + 1) / 2));
  p_ = pb.n;
  link_ = 0;  // the walk ends with this block
  current_ = newest ? -1 : kChainRelativeBase;
  done_ = false;
  // Every number takes a nibble at least.
  const int32_t room = exactly >= 0 ? std::min(exactly, pb.n / 3) : pb.n / 3;
  while (!done_ && count < room) count += Next_Run(out + count, room - count);
  if (!done_) {
    TReference extra;
    if (Next(extra)) return false;  // more than the room holds
  }
  return !corrupt_ && (exactly < 0 || count == exactly);
}

template <class Before, class After>
void ChainCopy::CollectEach(int32_t head, ChainBlocks& from, int32_t max_blocks, Before&& before, After&& after) {
  blocks_.clear();
  bytes_.clear();
  from_ = &from;
  next_ = 0;
  complete_ = read_failed_ = passing_ = false;
  if (head <= 0) return;
  limit_ = from.Block_Limit();
  int32_t block = head;
  for (;;) {
    if (static_cast<int64_t>(blocks_.size()) + 1 > limit_ || static_cast<int32_t>(blocks_.size()) >= max_blocks) return;
    int16_t length = 0;
    const uint8_t* bytes = from.Read(block, length);
    if (!bytes) {
      read_failed_ = true;
      return;
    }
    before(std::max<int16_t>(length, 0));
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), bytes, bytes + std::max<int16_t>(length, 0));
    ParsedBlock pb;
    const char* why = nullptr;
    const bool sound = ParseHeader(bytes_.data() + at, length, pb, &why);
    blocks_.push_back(Entry{block, length, at, sound ? pb.n : 0});
    if (!sound) return;
    from.Done(block);
    after(static_cast<int32_t>(blocks_.size()) - 1, pb.has_link ? 6 : 2);
    if (pb.link == 0) break;
    block = pb.link;
  }
  complete_ = true;
}

void ChainCopy::Collect(int32_t head, ChainBlocks& from, int32_t max_blocks) {
  CollectEach(head, from, max_blocks, [](int16_t) {}, [](int32_t, int) {});
}

const uint8_t* ChainCopy::Read(int32_t block, int16_t& length) {
  const int32_t k = next_++;
  passing_ = false;
  if (k < Blocks() && blocks_[static_cast<size_t>(k)].block == block) {
    const Entry& e = blocks_[static_cast<size_t>(k)];
    length = e.length;
    return bytes_.data() + e.offset;
  }
  if (k == Blocks() && read_failed_) {
    length = 0;
    return nullptr;  // reported when it was copied
  }
  passing_ = true;
  return from_->Read(block, length);
}

void ChainCopy::Done(int32_t block) {
  if (passing_) from_->Done(block);
}

namespace {
std::atomic<int> g_threads_for_testing{0};
}  // namespace

int Chain_Decode_Threads() {
  static const int threads = [] {
    if (const int32_t n = plat::Worker_Count_Setting(); n > 0) return std::min(n, 64);
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
  }();
  const int forced = g_threads_for_testing.load(std::memory_order_relaxed);
  return forced > 0 ? forced : threads;
}

void Chain_Set_Decode_Threads_For_Testing(int threads) {
  g_threads_for_testing.store(threads, std::memory_order_relaxed);
}

namespace {

// Where a sink puts a block's references in the chain, and the one before them.
struct ChainPlace {
  int64_t at = 0;
  TReference before{};
  bool first = true;
};

// One chain's decode on several threads. Blocks are given to the threads as
// they are copied (or all at once from a finished copy) and taken one at a
// time; the caller waits for the blocks taken, never for the threads: one
// that starts late finds nothing left and touches only the job (its own
// reference keeps it alive). When every block is decoded the caller sets where
// each block's documents start (phase 1) or gives up (phase 2); then the
// documents are set.
struct DecodeJob {
  std::atomic<int32_t> given{0}, taken{0}, decoded{0};
  std::atomic<bool> closed{false};  // no more blocks are given
  std::atomic<uint32_t> bell{0};    // rung as blocks are given and when the job closes
  // Threads asleep on the bell, and callers asleep on `decoded`: a ring or a
  // block decoded wakes anyone only when someone sleeps (a wake is a system
  // call, on a virtual machine an interrupt between cores).
  std::atomic<int32_t> sleepers{0}, decoded_waiters{0};
  std::atomic<bool> damaged{false};  // blocks taken from here on are not decoded
  std::atomic<int> phase{0};
  std::atomic<int32_t> next_set{0}, set{0};
  int32_t blocks = 0;  // once closed
  // In place (the sink's room): a block given holds its segment's count of
  // references, decoded to where its offset says.
  bool in_place = false;
  // Good for every block given: written before it is given, and not moved
  // while a block given is being decoded.
  const uint8_t* bytes = nullptr;
  const ChainCopy::Entry* entries = nullptr;
  ChainSegment* segments = nullptr;
  TReference* data = nullptr;
  int32_t* lasts = nullptr;
  // Phase 1's, written before the phase is set.
  const int32_t* shifts = nullptr;
  int32_t base = 0;
  ChainDecodeSink* sink = nullptr;
  const ChainPlace* places = nullptr;
};

constexpr int32_t kSetTake = 4;   // blocks a step of phase 1
constexpr int32_t kRingEvery = 16;  // blocks given between rings

// Wakes one sleeping thread: a thread that finds more blocks waiting than it
// takes wakes the next (the caller, who copies, pays for one wake at most).
void Ring(DecodeJob& j) {
  j.bell.fetch_add(1, std::memory_order_seq_cst);
  if (j.sleepers.load(std::memory_order_seq_cst) > 0) j.bell.notify_one();
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
// Looks this many times for a block before a thread sleeps: the caller gives
// a block every few microseconds while it copies.
constexpr int kSpins = 256;

// Gives blocks [given, n) and closes the job.
void Close(DecodeJob& j, int32_t n) {
  j.blocks = n;
  j.given.store(n, std::memory_order_seq_cst);
  j.closed.store(true, std::memory_order_seq_cst);
  j.bell.fetch_add(1, std::memory_order_seq_cst);
  if (j.sleepers.load(std::memory_order_seq_cst) > 0) j.bell.notify_all();
}

// The next block given, waiting (with `wait`) while more may come; -1 when
// none is left.
int32_t TakeBlock(DecodeJob& j, bool wait) {
  for (;;) {
    const uint32_t bell = j.bell.load(std::memory_order_seq_cst);
    int32_t k = j.taken.load(std::memory_order_seq_cst);
    const int32_t given = j.given.load(std::memory_order_seq_cst);
    if (k < given) {
      if (!j.taken.compare_exchange_weak(k, k + 1, std::memory_order_seq_cst)) continue;
      if (wait && given - k > kRingEvery && j.sleepers.load(std::memory_order_relaxed) > 0) {
        j.bell.fetch_add(1, std::memory_order_seq_cst);
        j.bell.notify_one();
      }
      return k;
    }
    if (j.closed.load(std::memory_order_seq_cst)) {
      if (k >= j.given.load(std::memory_order_seq_cst)) return -1;
      continue;
    }
    if (!wait) return -1;
    bool more = false;
    for (int spin = 0; spin < kSpins && !more; ++spin) {
      Pause();
      more = j.taken.load(std::memory_order_relaxed) < j.given.load(std::memory_order_relaxed) ||
             j.bell.load(std::memory_order_relaxed) != bell;
    }
    if (more) continue;
    // Counted as asleep before the last look: a ring after it either sees
    // the count or changes the bell before the wait reads it.
    j.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (j.taken.load(std::memory_order_seq_cst) >= j.given.load(std::memory_order_seq_cst) &&
        !j.closed.load(std::memory_order_seq_cst))
      j.bell.wait(bell, std::memory_order_seq_cst);
    j.sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void DecodeBlocks(DecodeJob& j, bool wait) {
  ChainReader reader(No_Blocks());
  for (int32_t k; (k = TakeBlock(j, wait)) >= 0;) {
    if (!j.damaged.load(std::memory_order_relaxed)) {
      const ChainCopy::Entry& e = j.entries[k];
      ChainSegment& s = j.segments[k];
      TReference* refs = j.data + s.offset;
      const int32_t exactly = j.in_place ? s.count : -1;
      if (!reader.Decode_Block_Quietly(j.bytes + e.offset, e.length, k == 0, refs, s.count, exactly))
        j.damaged.store(true, std::memory_order_relaxed);
      else if (s.count > 0)
        j.lasts[k] = refs[s.count - 1].document;
    }
    j.decoded.fetch_add(1, std::memory_order_seq_cst);
    if (j.decoded_waiters.load(std::memory_order_seq_cst) > 0) j.decoded.notify_all();
  }
}

void SetBlocks(DecodeJob& j) {
  for (;;) {
    const int32_t from = j.next_set.fetch_add(kSetTake, std::memory_order_relaxed);
    if (from >= j.blocks) return;
    const int32_t to = std::min(j.blocks, from + kSetTake);
    for (int32_t k = from; k < to; ++k) {
      const ChainSegment& s = j.segments[k];
      const int32_t add = j.shifts[k];
      TReference* r = j.data + s.offset;
      if (j.sink) {
        if (s.count == 0) continue;
        const ChainPlace& p = j.places[k];
        const int32_t plus = static_cast<int32_t>(static_cast<uint32_t>(add) + static_cast<uint32_t>(j.base));
        j.sink->Put(p.at, r, s.count, plus, p.first ? nullptr : &p.before);
        continue;
      }
      if (add == 0 && j.base == 0) continue;
      for (int32_t q = 0; q < s.count; ++q) r[q].document = (r[q].document + add) + j.base;
    }
    if (j.set.fetch_add(to - from, std::memory_order_acq_rel) + (to - from) == j.blocks) j.set.notify_all();
  }
}

void WaitFor(std::atomic<int32_t>& done, int32_t n) {
  for (int32_t seen = done.load(std::memory_order_seq_cst); seen < n; seen = done.load(std::memory_order_seq_cst))
    done.wait(seen, std::memory_order_seq_cst);
}
// WaitFor(j.decoded, n), counted among the waiters a decoded block wakes.
void WaitDecoded(DecodeJob& j, int32_t n) {
  j.decoded_waiters.fetch_add(1, std::memory_order_seq_cst);
  WaitFor(j.decoded, n);
  j.decoded_waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void StartThreads(const std::shared_ptr<DecodeJob>& job, int threads) {
  for (int t = 1; t < threads; ++t) {
    try {
      std::thread([job]() {
        DecodeBlocks(*job, true);
        job->phase.wait(0, std::memory_order_acquire);
        if (job->phase.load(std::memory_order_acquire) == 1) SetBlocks(*job);
      }).detach();
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller's does the rest
    }
  }
}

// Gives the job up: the blocks given are taken and left, the threads end.
void GiveUp(DecodeJob& j) {
  if (j.phase.load(std::memory_order_acquire) != 0) return;
  j.damaged.store(true, std::memory_order_relaxed);
  if (!j.closed.load(std::memory_order_seq_cst)) Close(j, j.given.load(std::memory_order_seq_cst));
  DecodeBlocks(j, false);
  WaitDecoded(j, j.blocks);
  j.phase.store(2, std::memory_order_release);
  j.phase.notify_all();
}

// The caller's side once every block is given (the job closed): decodes with
// the threads, then sets the documents, or gives up where a walk would
// report something.
bool Finish_Decode(DecodeJob& j, ChainRefs& out, const int32_t* last, int32_t base, ChainDecodeSink* sink) {
  auto give_up = [&] {
    j.phase.store(2, std::memory_order_release);
    j.phase.notify_all();
    return false;
  };
  const int32_t n = j.blocks;
  DecodeBlocks(j, false);
  WaitDecoded(j, n);
  // Each older block starts below the newest document of the block before;
  // documents fall below 1 only at a block's end.
  std::vector<int32_t> shift(static_cast<size_t>(n), 0);
  bool sound = !j.damaged.load() && last[0] >= 1;
  int64_t start = last[0];
  for (int32_t k = 1; sound && k < n; ++k) {
    const int64_t add = start - kChainRelativeBase;
    const int64_t end = int64_t{last[k]} + add;
    if (end < 1) sound = false;
    shift[static_cast<size_t>(k)] = static_cast<int32_t>(add);
    start = end;
  }
  if (!sound) return give_up();
  out.total = 0;
  for (int32_t k = 0; k < n; ++k) out.total += out.segments[static_cast<size_t>(k)].count;
  std::vector<ChainPlace> places;
  if (sink) {
    places.resize(static_cast<size_t>(n));
    ChainPlace next;
    for (int32_t k = 0; k < n; ++k) {
      const ChainSegment& s = out.segments[static_cast<size_t>(k)];
      places[static_cast<size_t>(k)] = next;
      if (s.count == 0) continue;
      next.at += s.count;
      next.first = false;
      next.before = out.data[s.offset + s.count - 1];
      next.before.document = static_cast<int32_t>(static_cast<uint32_t>(next.before.document) +
                                                  static_cast<uint32_t>(shift[static_cast<size_t>(k)]) +
                                                  static_cast<uint32_t>(base));
    }
    if (sink->Begin(out.total)) {
      j.sink = sink;
      j.places = places.data();
    } else if (j.in_place) {
      return give_up();  // decoded in the sink's room: nowhere else to take them from
    }
  }
  j.shifts = shift.data();
  j.base = base;
  // The threads read phase 1's fields after the phase's release.
  j.phase.store(1, std::memory_order_release);
  j.phase.notify_all();
  SetBlocks(j);
  WaitFor(j.set, n);
  return true;
}

// Room in `out` for blocks from `from` on: their offsets, and the buffer.
int64_t Place_Blocks(const ChainCopy::Entry* entries, int32_t from, int32_t to, int64_t room, ChainRefs& out) {
  const size_t keep = static_cast<size_t>(room);  // the blocks before `from`
  for (int32_t k = from; k < to; ++k) {
    out.segments[static_cast<size_t>(k)].offset = room;
    room += entries[k].nibbles / 3;
  }
  // Grown only: what is already there is written over.
  out.buffer.Grow(static_cast<size_t>(room) + 1, keep);
  out.data = out.buffer.refs.get();
  return room;
}

}  // namespace

bool Chain_Decode_Copy(const ChainCopy& copy, ChainRefs& out, int threads, int32_t base, ChainDecodeSink* sink) {
  const int32_t n = copy.Blocks();
  out.segments.assign(static_cast<size_t>(n), ChainSegment{0, 0});
  out.total = 0;
  if (!copy.Complete() || n == 0 || copy.blocks_[0].nibbles == 0) return false;
  Place_Blocks(copy.blocks_.data(), 0, n, 0, out);
  std::vector<int32_t> last(static_cast<size_t>(n), kChainRelativeBase);
  auto job = std::make_shared<DecodeJob>();
  job->bytes = copy.bytes_.data();
  job->entries = copy.blocks_.data();
  job->segments = out.segments.data();
  job->data = out.data;
  job->lasts = last.data();
  Close(*job, n);
  StartThreads(job, threads);
  return Finish_Decode(*job, out, last.data(), base, sink);
}

bool Chain_Collect_Decode(ChainCopy& copy, int32_t head, ChainBlocks& from, int32_t max_blocks, int32_t min_blocks,
                          int64_t expected, ChainRefs& out, int threads, int32_t base, ChainDecodeSink* sink) {
  out.segments.clear();
  out.total = 0;
  if (threads <= 1 || expected <= 0 || head <= 0) {
    copy.Collect(head, from, max_blocks);
    return copy.Complete() && copy.Blocks() >= min_blocks && Chain_Decode_Copy(copy, out, threads, base, sink);
  }
  // Room for a chain of about the size the word tree gives, with its blocks
  // full of references of ten nibbles at worst; past it the blocks are given
  // to the threads only once the copy is done (nothing moves while a block
  // given is being decoded).
  const int32_t want_blocks =
      static_cast<int32_t>(std::clamp<int64_t>(expected / 128 + 64, 1, std::max(1, max_blocks)));
  const size_t want_bytes =
      static_cast<size_t>(std::min<int64_t>(int64_t{want_blocks} * kChainMaxBlockLength, expected * 4 + 65536));
  const int64_t want_room =
      std::min<int64_t>(expected * 2 + 4096, static_cast<int64_t>(want_bytes) * 2 / 3 + want_blocks);
  copy.blocks_.clear();
  copy.bytes_.clear();
  copy.blocks_.reserve(static_cast<size_t>(want_blocks));
  copy.bytes_.reserve(want_bytes);
  // The caller writes the copy from start to end while it reads the chain.
  Vm_Advise_Huge_Pages(copy.bytes_.data(), copy.bytes_.capacity());
  out.segments.assign(static_cast<size_t>(want_blocks), ChainSegment{0, 0});
  // In the sink's room, each block's references go straight to their place:
  // its count is its marks over three, known as it is copied. Marks that make
  // no whole references, or more than the room, leave the chain to the walk.
  int64_t room_limit = 0;
  TReference* const in_place = sink ? sink->Room(expected, room_limit) : nullptr;
  std::vector<int32_t> counts;
  int64_t counted = 0;
  bool refused = false;
  if (in_place) {
    counts.reserve(static_cast<size_t>(want_blocks));
    out.data = in_place;
  } else {
    out.buffer.Grow(static_cast<size_t>(want_room) + 1, 0);
    out.data = out.buffer.refs.get();
  }
  std::vector<int32_t> last(static_cast<size_t>(want_blocks), kChainRelativeBase);
  auto job = std::make_shared<DecodeJob>();
  DecodeJob& j = *job;
  j.in_place = in_place != nullptr;
  j.bytes = copy.bytes_.data();
  j.entries = copy.blocks_.data();
  j.segments = out.segments.data();
  j.data = out.data;
  j.lasts = last.data();
  // Whatever leaves early (an exception from the source) leaves no thread
  // decoding what goes with this frame.
  struct Guard {
    DecodeJob& j;
    ~Guard() {
      try {
        GiveUp(j);
      } catch (...) {
      }
    }
  } guard{j};
  StartThreads(job, threads);

  bool giving = true;
  int64_t room = 0;
  int32_t given = 0;
  auto stop_giving = [&] {
    // Every block given is decoded before anything may move.
    giving = false;
    Ring(j);
    DecodeBlocks(j, false);
    WaitDecoded(j, given);
  };
  copy.CollectEach(
      head, from, max_blocks,
      [&](int16_t length) {
        if (giving && (copy.bytes_.size() + static_cast<size_t>(length) > copy.bytes_.capacity() ||
                       copy.blocks_.size() + 1 > copy.blocks_.capacity()))
          stop_giving();
      },
      [&](int32_t k, int data_offset) {
        const ChainCopy::Entry& e = copy.blocks_[static_cast<size_t>(k)];
        int32_t count = e.nibbles / 3;
        if (in_place) {
          if (refused) return;
          const uint8_t* block = copy.bytes_.data() + e.offset;
          const int32_t marks = Nib_Count_Marks(block + data_offset, e.nibbles);
          count = marks / 3;
          counted += count;
          if (marks % 3 != 0 || counted > room_limit) {
            refused = true;
            if (giving) stop_giving();
            return;
          }
          counts.push_back(count);
        }
        if (!giving) return;
        if (k >= want_blocks || (!in_place && room + count + 1 > want_room)) {
          stop_giving();
          return;
        }
        out.segments[static_cast<size_t>(k)] = ChainSegment{room, in_place ? count : 0};
        room += count;
        given = k + 1;
        j.given.store(given, std::memory_order_seq_cst);
        if (given % kRingEvery == 0) Ring(j);
      });
  const int32_t n = copy.Blocks();
  if (!copy.Complete() || n < min_blocks || n == 0 || copy.blocks_[0].nibbles == 0 || refused) {
    GiveUp(j);
    out.segments.assign(static_cast<size_t>(n), ChainSegment{0, 0});
    return false;
  }
  if (given < n) {
    // The rest, now that the copy is done and nothing is being decoded.
    if (giving) stop_giving();
    out.segments.resize(static_cast<size_t>(std::max(n, want_blocks)));
    last.resize(static_cast<size_t>(std::max(n, want_blocks)), kChainRelativeBase);
    if (in_place) {
      for (int32_t k = given; k < n; ++k) {
        out.segments[static_cast<size_t>(k)] = ChainSegment{room, counts[static_cast<size_t>(k)]};
        room += counts[static_cast<size_t>(k)];
      }
    } else {
      Place_Blocks(copy.blocks_.data(), given, n, room, out);
    }
    j.bytes = copy.bytes_.data();
    j.entries = copy.blocks_.data();
    j.segments = out.segments.data();
    j.data = out.data;
    j.lasts = last.data();
  }
  Close(j, n);
  const bool decoded = Finish_Decode(j, out, last.data(), base, sink);
  out.segments.resize(static_cast<size_t>(n));
  return decoded;
}

bool Chain_Decode(int32_t head, TRlist& out, ChainBlocks& blocks) {
  ChainReader reader(blocks);
  reader.Open(head);
  TReference r;
  while (reader.Next(r)) Rlist_Append_Entry(out, r);
  return !reader.Corrupt();
}

// ---- appending ----

void ChainAppender::Begin(int32_t head, std::string_view word_for_errors) {
  std::memset(data_, 0, sizeof data_);
  block_ = 0;
  link_ = 0;
  has_link_ = false;
  n_ = 0;
  previous_ = -1;
  added_ = 0;
  failed_ = false;
  if (head <= 0) return;
  int16_t length = 0;
  const uint8_t* bytes = Blk_Read_Block(head, length);
  if (!bytes) {
    failed_ = true;
    return;
  }
  if (length >= 2 && (LoadLe16(bytes) & 0x7FFF) > kChainCorruptHeadNibbles) {
    // A damaged head: reported as corruption rather than ending the engine.
    const uint16_t h = LoadLe16(bytes);
    Err_Report(kErrCorruptIndex, "HwIndex-704/" + std::to_string(h) + "/" + std::to_string(head) + "/" +
                                     std::to_string(h & 0x7FFF) + "/" + std::string(word_for_errors) +
                                     " Index file corruption detected");
    failed_ = true;
    return;
  }
  ParsedBlock pb;
  if (!ParseBlock(head, bytes, length, data_, pb)) {
    failed_ = true;
    return;
  }
  block_ = head;
  link_ = pb.link;
  has_link_ = pb.has_link;
  n_ = pb.n;
  if (n_ > 0) {
    uint32_t last = 0;
    if (!ReadChecked(data_, n_, last) || last < 1 || last > 0x7FFFFFFF) {
      ReportCorrupt(head, "bad newest document");
      failed_ = true;
      return;
    }
    previous_ = static_cast<int32_t>(last);
  }
}

void ChainAppender::Add(int32_t document, uint16_t paragraph, uint16_t word) {
  if (failed_) return;
  if (previous_ >= 0) {
    if (document < previous_) {
      // The chain's newest document lies above the merged one: a damaged head.
      ReportCorrupt(block_, "newest document above the merged one");
      failed_ = true;
      return;
    }
    Nib_Write_Number(data_, n_, static_cast<uint32_t>(document - previous_));
    if (n_ >= kChainCloseNibbles) {
      CloseBlock(false);
      if (failed_) return;
    }
  }
  Nib_Write_Number(data_, n_, word);
  Nib_Write_Number(data_, n_, paragraph);
  previous_ = document;
  ++added_;
}

void ChainAppender::CloseBlock(bool last) {
  if (n_ > kChainMaxNibbles) Err_Internal("HwIndex-51 " + std::to_string(n_));
  const int16_t length = Chain_Block_Length(n_, has_link_);
  if (length > kChainMaxBlockLength)
    Err_Internal((last ? "HwIndex-701/" : "HwIndex-702/") + std::to_string(length));
  uint8_t* out = block_ ? Blk_Write_Block(block_, length) : Blk_New_Block(length, block_);
  if (!out) {
    failed_ = true;
    return;
  }
  StoreLe16(out, static_cast<uint16_t>(n_ | (has_link_ ? 0 : kChainNoLink)));
  const int offset = has_link_ ? 6 : 2;
  if (has_link_) StoreLe32(out + 2, link_);
  std::memcpy(out + offset, data_, static_cast<size_t>(length - offset));
  if (last) return;
  // The closed block becomes the older neighbour of a fresh head.
  link_ = block_;
  has_link_ = true;
  block_ = 0;
  n_ = 0;
  std::memset(data_, 0, sizeof data_);
}

int32_t ChainAppender::Finish() {
  if (failed_) return 0;
  if (previous_ >= 0) Nib_Write_Number(data_, n_, static_cast<uint32_t>(previous_));
  CloseBlock(true);
  return failed_ ? 0 : block_;
}

// ---- removing ----

namespace {

struct LocalBlock {
  int32_t num = 0;
  uint8_t d[kChainMaxBlockLength + 8] = {};  // a rewritten number may pass the limit before it is checked
  ParsedBlock pb;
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
    return ParseBlock(block, bytes, length, lb.d, lb.pb);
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
  void Corrupt(int32_t block, const char* why) { ReportCorrupt(block, why); }
  void Out_Of_Range() { Err_Report(kErrCorruptIndex, "(6)"); }

  // A changed block's bytes: header, link, nibbles.
  static void Fill(const LocalBlock& lb, int16_t length, uint8_t* out) {
    StoreLe16(out, static_cast<uint16_t>(lb.pb.n | (lb.pb.has_link ? 0 : kChainNoLink)));
    const int offset = lb.pb.has_link ? 6 : 2;
    if (lb.pb.has_link) StoreLe32(out + 2, lb.pb.link);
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
    if (!blocks.Read(block, bytes, length) || !ParseQuietly(bytes, length, lb.d, lb.pb, &why)) return false;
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
      } else if (!ReadChecked(cur->d, p, x) || !ReadChecked(cur->d, p, para) || !ReadChecked(cur->d, p, word)) {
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
          if (!ReadChecked(cur->d, t, xo)) {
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
            if (t <= 0 || !ReadChecked(older->d, t, xo) || (base < 0 && xo >= x)) {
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
