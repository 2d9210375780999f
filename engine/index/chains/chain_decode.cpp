#include "engine/index/chains/chain_decode.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/core/paged_memory.h"
#include "engine/core/work_pool.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/nibble_number.h"
#include "platform/registry/worker_count.h"

namespace kelm {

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

template <class Before, class After>
void ChainCopy::Collect_Each(int32_t head, ChainBlocks& from, int32_t max_blocks, Before&& before, After&& after) {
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
    ChainBlockHeader pb;
    const char* why = nullptr;
    const bool sound = Chain_Parse_Header(bytes_.data() + at, length, pb, &why);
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
  Collect_Each(head, from, max_blocks, [](int16_t) {}, [](int32_t, int) {});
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
    const bool started = Work_Start([job]() {
      DecodeBlocks(*job, true);
      job->phase.wait(0, std::memory_order_acquire);
      if (job->phase.load(std::memory_order_acquire) == 1) SetBlocks(*job);
    });
    if (!started) break;  // fewer threads: the caller's does the rest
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
  copy.Collect_Each(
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

}  // namespace kelm
