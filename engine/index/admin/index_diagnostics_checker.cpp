// SUPPORT CHECK: the integrity check of the whole index. Every count the
// header keeps is compared with a walk; the chains are decoded block by block
// and the block space is mapped byte by byte. Damage is reported as lines and
// the check goes on; a check that found any ends with error 2029.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/work_pool.h"
#include "engine/core/host_messages.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/admin/index_diagnostics_internal.h"
#include "engine/index/chains/nibble_window.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm::sup {
namespace {

constexpr char kFails[] = "DATABASE FAILS INTEGRITY CHECK";
// The last line: "All linkages OK" only when nothing failed, so a damaged
// index never ends its report sounding sound.
constexpr char kEndSound[] = "  End of Check - All linkages OK.";
constexpr char kEndFailed[] = "  End of Check - Linkage errors found: REINDEX rebuilds the index.";
constexpr int64_t kMapLimit = int64_t{2} << 30;  // the map is less than 2 GB

// What the map says about a byte of KELM.IXB.
constexpr uint8_t kMapBlock = 1;
constexpr uint8_t kMapFree = 2;
constexpr uint8_t kMapFreeTwice = 3;
constexpr uint8_t kMapHeader = 4;  // the header slot: no block or free space may lie there

// A step that met corrupt bytes ends the walk; the check goes on.
template <class Visit>
void WalkKeys(TVtreeHandle& h, Visit&& visit) {
  if (!Walk_Tree_Keys(h, visit)) Recover();
}

// Whether bytes [p, p + n) all hold v.
bool AllAre(const uint8_t* p, size_t n, uint8_t v) {
  const uint64_t vv = 0x0101010101010101ull * v;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != vv) return false;
  }
  for (; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

// The block map: one byte per grain of KELM.IXB (a byte for CHECK, whose
// lines name byte offsets; a 6-byte unit for the check before an update,
// since every block and free space is unit-aligned), marking the space of
// every block and every free space, so that any two that overlap show up.
struct SpaceMap {
  std::vector<uint8_t> map;
  int64_t grain = 1;
  int64_t size = 0;  // of KELM.IXB

  uint8_t& At(int64_t pos) { return map[static_cast<size_t>(pos / grain)]; }
  size_t Units(int32_t bytes) const { return static_cast<size_t>((bytes + grain - 1) / grain); }
  // The map units of a space that starts on a unit, when they all hold v: the
  // sound case, tested and marked a word at a time. Any other goes unit by
  // unit and names each unit that clashes.
  bool Units_Are(int64_t pos, int32_t bytes, uint8_t v) const {
    return pos % grain == 0 && AllAre(map.data() + pos / grain, Units(bytes), v);
  }
  void Mark_Units(int64_t pos, int32_t bytes, uint8_t v) { std::memset(map.data() + pos / grain, v, Units(bytes)); }
};

// The space of a used block (its entry sound), for both passes.
struct UsedSpace {
  int32_t block;
  int64_t pos;
  int32_t size;
};

// One chain's walk from its head, as the check makes it. The walker gives
// the blocks and takes the failures: Stopped(), In_Range(b), First_Visit(b),
// Read(b, cb) (false: the block cannot be read), Tick() after each block,
// and Fail(text) with text() the failure's line, made only when wanted.
template <class Walker>
void WalkChain(Walker& w, ChainBlock& cb, int32_t head, int32_t field, int64_t records) {
  const auto word = [&] { return "Word " + std::string(w.Key().view()); };
  const auto at = [&](int32_t b) { return word() + " Block " + Num(b); };
  int64_t prev_doc = 268435455, prev_para = 65535, prev_word = 65535;
  int64_t current = -1;  // document of the last triple, -1 before the first
  int64_t triples = 0;
  int32_t b = head;
  bool broken = false;
  while (b != 0 && !broken && !w.Stopped()) {
    if (!w.In_Range(b)) {
      w.Report([&] { return at(b) + " does not exist"; });
      break;
    }
    if (!w.First_Visit(b)) {
      w.Report([&] { return at(b) + " is met twice (the chain loops)"; });
      break;
    }
    if (!w.Read(b, cb)) {
      w.Report([&] { return at(b) + " cannot be read"; });
      break;
    }
    w.Tick();
    const int32_t n = cb.nibbles;
    if (n <= 2) w.Report([&] { return at(b) + " Only has " + Num(n) + " Nybbles"; });
    const int32_t expected = Chain_Expected_Length(n, cb.has_link);
    if (cb.length != expected)
      w.Report([&] {
        return at(b) + " Size should be " + Num(expected) + " but is " + Num(cb.length) + " Nybs=" + Num(n);
      });
    // Only nibbles that the block holds are decoded; a count beyond them
    // has been reported by the size line.
    const int32_t room = std::max(0, 2 * (cb.length - (cb.has_link ? 6 : 2)));
    int32_t p = std::min(n, room);
    // Only a line sent can raise the abort flag: it is asked after each.
    bool stop = w.Stopped();
    while (p > 0 && !stop) {
      // The next few triples from one window, else one read nibble by nibble.
      NibTriple t[4];
      int got = p >= kNibWindowFrom ? Nib_Window_Triples(cb.data.data(), p, t, 4) : 0;
      if (got == 0) {
        t[0].first = Read_Number(cb, p);
        t[0].second = Read_Number(cb, p);
        t[0].third = Read_Number(cb, p);
        if (p < 0) {
          w.Report([&] { return at(b) + " Went to nyb " + Num(p); });
          break;
        }
        t[0].next = p;
        got = 1;
      }
      for (int i = 0; i < got && !stop; ++i) {
        const uint32_t x = t[i].first, para = t[i].second, wnum = t[i].third;
        p = t[i].next;
        const int64_t doc = current < 0 ? int64_t{x} : current - int64_t{x};
        if (doc < 1 || doc > records) {
          w.Report([&] { return at(b) + " Document " + Num(doc) + " outside the document table"; });
          broken = stop = true;
          break;
        }
        current = doc;
        const bool below = doc < prev_doc || (doc == prev_doc && (para < prev_para ||
                                                                  (para == prev_para && wnum <= prev_word)));
        const bool unordered = !below && prev_para != 0 && prev_word != 0;
        if (unordered) w.Report([&] { return word() + " Conc Sequence error"; });
        prev_doc = doc, prev_para = para, prev_word = wnum;
        ++triples;
        if (unordered && w.Stopped()) stop = true;
      }
    }
    if (cb.has_link && cb.link <= 0) {
      w.Report([&] { return at(b) + " has the bad link " + Num(cb.link); });
      break;
    }
    b = cb.has_link ? cb.link : 0;
  }
  if (w.Stopped()) return;
  if (triples != int64_t{field} + 1)
    w.Report([&] { return word() + " Saved occs=" + Num(int64_t{field} + 1) + " Counted occs=" + Num(triples); });
}

// The blocks the chain walks met: stamp[b] holds the number of the last chain
// that met block b.
struct VisitStamps {
  std::vector<uint32_t> stamp;
  uint32_t chain = 0;
  void Next_Chain() {
    if (++chain == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      chain = 1;
    }
  }
  // Needs b < stamp.size().
  bool First_Visit(int32_t b) {
    uint32_t& v = stamp[static_cast<size_t>(b)];
    if (v == chain) return false;
    v = chain;
    return true;
  }
};

// The walk of one chain on a worker thread: blocks from the snapshot, and the
// first failure (or a block the snapshot cannot give) ends it as unsound.
class QuietWalker {
 public:
  QuietWalker(const BlkSnapshot& blocks, int32_t highest, const std::atomic<bool>& abort)
      : blocks_(blocks), highest_(highest), abort_(abort) {
    visit_.stamp.assign(static_cast<size_t>(highest) + 1, 0);
  }
  // Whether the chain from head holds field + 1 sound references.
  bool Sound(int32_t head, int32_t field, int64_t records) {
    failed_ = false;
    visit_.Next_Chain();
    WalkChain(*this, block_, head, field, records);
    return !failed_ && !abort_.load(std::memory_order_relaxed);
  }

  ShortString Key() const { return ShortString(); }
  bool Stopped() const { return failed_ || abort_.load(std::memory_order_relaxed); }
  bool In_Range(int32_t b) const { return b >= 1 && b <= highest_; }
  bool First_Visit(int32_t b) { return visit_.First_Visit(b); }
  bool Read(int32_t b, ChainBlock& cb) {
    const uint8_t* p = nullptr;
    int16_t length = 0;
    if (!blocks_.Read(b, p, length)) return false;
    Parse_Chain_Block(b, p, length, cb);
    return true;
  }
  void Tick() {}
  template <class Text>
  void Report(Text&&) {
    failed_ = true;
  }

 private:
  const BlkSnapshot& blocks_;
  int32_t highest_;
  const std::atomic<bool>& abort_;
  VisitStamps visit_;
  bool failed_ = false;
  ChainBlock block_;
};

class Checker {
 public:
  // quiet: no lines; the first failure is kept for the error's detail.
  Checker(bool lite, bool quiet) : lite_(lite), quiet_(quiet) {}
  void Run();
  int64_t failures() const { return failures_; }
  const std::string& first_failure() const { return first_failure_; }

 private:
  void Line(const std::string& line) {
    if (!quiet_) Msg_Line(line);
  }
  void Failed(const std::string& what) {
    if (failures_++ == 0) first_failure_ = what;
  }
  void Fail(const std::string& line) {
    Failed(line);
    Line(line);
    Line(kFails);
  }
  // A result line; `compared` lines whose values differ are followed by the
  // failure line.
  void Result(const char* label, int64_t saved, int64_t counted, bool compared = true) {
    std::string line(label);
    line += Right(Num(saved), 18) + Right(Num(counted), 18);
    line += saved == counted ? "        OK" : "        FAILED";
    Line(line);
    if (compared && saved != counted) {
      Failed(line);
      Line(kFails);
    }
  }

  void CheckTrees();
  void CommonWords();
  void Records();
  int64_t CountKeys(int tree);
  void NamesAgainstRecords();
  void Chains();
  struct Word {
    int32_t head, field;
    uint32_t key_at, index;
    uint8_t key_length;
  };
  // The words that have chains, in key order, as the tree's check met them
  // (the check before an update walks the chains from it).
  struct WordList {
    std::vector<Word> words;
    std::string keys;
    bool complete = true;  // false: no memory for all of them
    void Add(const TVtreeItem& it) {
      if (it.data == -1 || !complete) return;
      try {
        words.push_back({it.data, it.field, static_cast<uint32_t>(keys.size()),
                         static_cast<uint32_t>(words.size()), static_cast<uint8_t>(it.key.view().size())});
        keys += it.key.view();
      } catch (const std::bad_alloc&) {
        std::vector<Word>().swap(words);
        std::string().swap(keys);
        complete = false;
      }
    }
  };
  // Every chain walked on worker threads: true when all are sound (the
  // references counted); false leaves the words to the walk one by one.
  bool ChainsSoundOnThreads(const std::vector<Word>& words);
  void Chain(const ShortString& key, int32_t head, int32_t field);
  void BlockMap();
  bool New_Space_Map(RawFiles& raw, SpaceMap& m);
  void Map_Used_Blocks(RawFiles& raw, SpaceMap& m, std::vector<UsedSpace>& used);
  template <class Visit>
  void Walk_Free(RawFiles& raw, int64_t size, bool report, Visit&& visit);
  void Map_Free_Spaces(RawFiles& raw, SpaceMap& m);
  void Recheck_Used_Blocks(SpaceMap& m, const std::vector<UsedSpace>& used);
  void Recheck_Free_Spaces(RawFiles& raw, SpaceMap& m);

  // The walker of the chain walk on this thread (WalkChain).
  friend void WalkChain<Checker>(Checker&, ChainBlock&, int32_t, int32_t, int64_t);
  const ShortString& Key() const { return *key_; }
  bool Stopped() const { return sup::Stopped(); }
  bool In_Range(int32_t b) const { return Block_In_Range(b); }
  bool First_Visit(int32_t b);
  bool Read(int32_t b, ChainBlock& cb) { return Read_Chain_Block(b, cb); }
  void Tick() { Msg_Tick(); }
  template <class Text>
  void Report(Text&& text) {
    Fail(text());
  }

  bool lite_;
  bool quiet_;
  int64_t failures_ = 0;
  std::string first_failure_;
  bool tree_sound_[3] = {true, true, true};
  int64_t tree_keys_[3] = {0, 0, 0};  // the keys CheckTrees counted in each sound tree
  WordList word_list_;                 // quiet_ only
  int32_t records_ = 0;
  int64_t references_ = 0;
  // The records' names as Records() read them (name_at_[n-1]..name_at_[n]:
  // record n's); empty when it could not keep them all.
  std::string names_;
  std::vector<uint32_t> name_at_;
  // The chain walk's block and the blocks it met (seen_ in a packed index).
  ChainBlock block_;
  VisitStamps visit_;
  std::unordered_set<int32_t> seen_;
  const ShortString* key_ = nullptr;  // the word of the chain walked
};

void Checker::Run() {
  // The check before an update opens as the update will, sizes checked. It
  // reads every chain: other writers are kept out meanwhile.
  Blk_Request_Writers_Denied(true);
  const bool open = Open_Index(quiet_);
  Blk_Request_Writers_Denied(false);
  if (!open) return;
  if (!quiet_) {
    Msg_Put_Screen_Text("Parameter", 3);
    Msg_Put_Screen_Text("Saved", 34);
    Msg_Put_Screen_Text("Counted", 50);
    Msg_Put_Screen_Text("Status", 64);
  }
  records_ = Db_Record_Count();
  CheckTrees();
  if (!Stopped()) CommonWords();
  if (!Stopped()) Records();
  if (!Stopped()) {
    Msg_Send_Busy();
    Result("  Word Population   ", Blk_Get_Key_Count(1), CountKeys(1));
  }
  if (!Stopped()) Result("  File Population   ", Blk_Get_Key_Count(2), CountKeys(2));
  if (!lite_) {
    if (!Stopped()) NamesAgainstRecords();
    if (!Stopped()) {
      Msg_Send_Busy();
      Chains();
    }
    if (!Stopped()) Result("  References        ", Blk_Header().I32(TIndexHeader::kIndexedWords), references_);
    if (!Stopped()) BlockMap();
  }
  if (!Stopped()) {
    Line("");
    Line(failures_ > 0 ? kEndFailed : kEndSound);
  }
  Close_Index();
  if (failures_ > 0 && !Stopped() && !quiet_) Err_Report(kErrCorruptIndex, "(integrity check)");
}

// A tree whose pages are damaged cannot be walked safely (a page that points
// back up would be stepped through without end): it is reported once and its
// walks are left out.
void Checker::CheckTrees() {
  for (int tree = 1; tree <= 2 && !Stopped(); ++tree) {
    TVtreeHandle& h = tree == 1 ? Db_Word_Tree() : Db_Name_Tree();
    std::string reason;
    std::function<void(const TVtreeItem&)> list;
    if (tree == 1 && quiet_ && !lite_) list = [&](const TVtreeItem& it) { word_list_.Add(it); };
    if (Vtree_Check(h, &reason, &tree_keys_[tree], list)) continue;
    Recover();
    tree_sound_[tree] = false;
    Fail("Vtree #" + Num(tree) + " is damaged: " + reason);
  }
}

void Checker::CommonWords() {
  int64_t common = 0;
  if (tree_sound_[1]) {
    WalkKeys(Db_Word_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
      if (key.empty() || key[0] != '\1') return false;
      if (data == -1) ++common;
      return true;
    });
  }
  Result("  Common words      ", LoadLe16(Blk_Header().bytes + TIndexHeader::kCommonWords), common);
}

void Checker::Records() {
  int64_t documents = 0, partial = 0, words = 0, indexed = 0;
  // Records are read a run at a time (one by one where a run cannot be: the
  // failure then names its record); their names are kept for the name tree.
  std::vector<TDocumentRecord> run(static_cast<size_t>(kDbDocRunMax));
  names_.clear();
  name_at_.clear();
  bool named = true;
  try {
    name_at_.reserve(static_cast<size_t>(records_) + 1);
    name_at_.push_back(0);
  } catch (const std::bad_alloc&) {
    named = false;
  }
  int32_t got_from = 0, got_to = 0;  // the records in run: got_from..got_to-1
  for (int32_t n = 1; n <= records_ && !Stopped(); ++n) {
    if (n >= got_to) {
      const int32_t count = std::min(kDbDocRunMax, records_ - n + 1);
      got_from = n;
      got_to = Db_Read_Doc_Run(n, count, run.data()) ? n + count : n;
    }
    TDocumentRecord rec;
    if (n < got_to) {
      rec = run[static_cast<size_t>(n - got_from)];
    } else {
      Db_Read_Doc_Record(rec, n);
      if (Recover()) {
        Fail("Document record " + Num(n) + " cannot be read");
        break;
      }
    }
    if (named) {
      try {
        names_ += rec.Name().view();
        name_at_.push_back(static_cast<uint32_t>(names_.size()));
      } catch (const std::bad_alloc&) {
        named = false;
      }
    }
    if (rec.Empty()) continue;
    ++documents;
    words += rec.WordsRead();
    indexed += rec.IndexedWords();
    if (rec.bytes[TDocumentRecord::kComplete] == 0) ++partial;
  }
  if (Stopped()) return;
  if (!named || name_at_.size() != static_cast<size_t>(records_) + 1) {
    std::string().swap(names_);
    std::vector<uint32_t>().swap(name_at_);
  }
  const TIndexHeader& h = Blk_Header();
  Result("  Documents         ", h.I32(TIndexHeader::kDocumentCount), documents, false);
  Line("  Partial Documents " + Right(Num(partial), 18));
  Result("  Total Words       ", h.I32(TIndexHeader::kTotalWords), words);
  Result("  Indexed Words     ", h.I32(TIndexHeader::kIndexedWords), indexed);
  Result("  Document Index    ", Blk_Get_Key_Count(2), documents);
}

// The tree's check counted every page's items, which are the keys a walk
// visits; nothing writes the tree while the check holds the index.
int64_t Checker::CountKeys(int tree) { return tree_sound_[tree] ? tree_keys_[tree] : 0; }

void Checker::NamesAgainstRecords() {
  if (!tree_sound_[2]) return;
  WalkKeys(Db_Name_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
    // A number outside the table names no record: its name reads as empty.
    std::string_view name;
    ShortString read;
    if (data >= 1 && data <= records_ && !name_at_.empty()) {
      const auto d = static_cast<size_t>(data);
      name = std::string_view(names_).substr(name_at_[d - 1], name_at_[d] - name_at_[d - 1]);
    } else if (data >= 1 && data <= records_) {
      TDocumentRecord rec;
      Db_Read_Doc_Record(rec, data);
      if (Recover()) rec.Clear();
      read = rec.Name();
      name = read.view();
    }
    if (name != key.view()) {
      Failed("name " + std::string(key.view()) + " leads to another record");
      Line("Error: Vtree records name as " + std::string(key.view()));
      Line("       But IXC records as    " + std::string(name));
    }
    return true;
  });
}

void Checker::Chains() {
  if (!tree_sound_[1]) return;
  visit_.stamp.clear();
  try {
    if (!Blk_Header().bytes[TIndexHeader::kPacked]) visit_.stamp.assign(static_cast<size_t>(Highest_Block()) + 1, 0);
  } catch (const std::bad_alloc&) {
    visit_.stamp.clear();
  }
  const auto in_key_order = [&] {
    WalkKeys(Db_Word_Tree(), [&](const ShortString& key, int32_t data, int32_t field) {
      if (data != -1) {
        references_ += int64_t{field} + 1;
        Chain(key, data, field);
        Msg_Send_Busy();
      }
      return true;
    });
  };
  if (!quiet_) return in_key_order();
  // The check before an update sends no lines: it walks the chains in the
  // order of their head blocks (allocated roughly in file order, so a read
  // ahead serves the next heads) and keeps, of the words that fail, the
  // failure of the first in key order, as the walk in key order would.
  // Listed by the tree's check (the walk in key order where it could not
  // keep them all).
  if (!word_list_.complete) return in_key_order();
  std::vector<Word> words = std::move(word_list_.words);
  const std::string keys = std::move(word_list_.keys);
  std::sort(words.begin(), words.end(),
            [](const Word& a, const Word& b) { return a.head != b.head ? a.head < b.head : a.index < b.index; });
  // A sound index (the rule) is checked on worker threads; any doubt and the
  // walk here gives the failures and their texts.
  if (ChainsSoundOnThreads(words) || Stopped()) return;
  const int64_t failed_before = failures_;
  std::string first_before = std::move(first_failure_);
  uint32_t first_index = UINT32_MAX;
  std::string first_text;
  int64_t failed = 0;
  for (const Word& w : words) {
    if (Stopped()) break;
    references_ += int64_t{w.field} + 1;
    failures_ = 0;
    first_failure_.clear();
    Chain(ShortString(std::string_view(keys).substr(w.key_at, w.key_length)), w.head, w.field);
    failed += failures_;
    if (failures_ > 0 && w.index < first_index) {
      first_index = w.index;
      first_text = std::move(first_failure_);
    }
    Msg_Send_Busy();
  }
  failures_ = failed_before + failed;
  first_failure_ = failed_before > 0 || failed == 0 ? std::move(first_before) : std::move(first_text);
}

bool Checker::ChainsSoundOnThreads(const std::vector<Word>& words) {
  const int threads = Chain_Decode_Threads();
  if (threads < 2 || words.size() < 64 || visit_.stamp.empty()) return false;
  const BlkSnapshot blocks = Blk_Snapshot();
  if (!blocks.Ready()) return false;
  const int32_t highest = Highest_Block();
  const int64_t records = records_;
  // Words are taken a batch at a time; a thread that meets an unsound chain
  // stops every thread (the walk here takes over).
  struct Job {
    std::atomic<size_t> next{0};
    std::atomic<bool> abort{false};
  } job;
  constexpr size_t kTake = 256;
  // False once every word is taken or the walk is stopped.
  const auto work = [&](QuietWalker& walker, size_t max_batches) {
    for (size_t batch = 0; batch < max_batches && !job.abort.load(std::memory_order_relaxed); ++batch) {
      const size_t from = job.next.fetch_add(kTake, std::memory_order_relaxed);
      if (from >= words.size()) return false;
      for (size_t k = from; k < std::min(words.size(), from + kTake); ++k) {
        if (!walker.Sound(words[k].head, words[k].field, records)) {
          job.abort.store(true, std::memory_order_relaxed);
          return false;
        }
      }
    }
    return !job.abort.load(std::memory_order_relaxed);
  };
  WorkBatch pool;
  try {
    auto own = std::make_unique<QuietWalker>(blocks, highest, job.abort);
    for (int t = 1; t < threads; ++t) {
      const bool started = pool.Start([&] {
        try {
          QuietWalker walker(blocks, highest, job.abort);
          work(walker, SIZE_MAX);
        } catch (const std::bad_alloc&) {
          job.abort.store(true, std::memory_order_relaxed);
        }
      });
      if (!started) break;  // fewer threads
    }
    // This thread works too, and keeps the host's messages going between
    // its batches; an interrupt stops every thread.
    while (work(*own, 4)) {
      Msg_Send_Busy();
      if (Stopped()) job.abort.store(true, std::memory_order_relaxed);
    }
  } catch (const std::bad_alloc&) {
    job.abort.store(true, std::memory_order_relaxed);
  }
  pool.Wait();
  if (Stopped() || job.abort.load()) return false;
  for (const Word& w : words) references_ += int64_t{w.field} + 1;
  return true;
}

bool Checker::First_Visit(int32_t b) {
  // A packed index numbers its blocks by byte position (no table of them),
  // and a table too large for the memory left gives way to the set.
  if (static_cast<size_t>(b) >= visit_.stamp.size()) return seen_.insert(b).second;
  return visit_.First_Visit(b);
}

void Checker::Chain(const ShortString& key, int32_t head, int32_t field) {
  seen_.clear();
  visit_.Next_Chain();
  key_ = &key;
  WalkChain(*this, block_, head, field, records_);
  key_ = nullptr;
}

// The map of KELM.IXB, its header slot marked: false when the file cannot be
// read or the map would not fit in memory.
bool Checker::New_Space_Map(RawFiles& raw, SpaceMap& m) {
  // A packed index has no address entries past entry 0 and no free spaces:
  // its map stays empty and the passes find nothing.
  const int64_t size = raw.Open() ? raw.Size_B() : -1;
  const int64_t grain = quiet_ ? kBlkUnit : 1;
  m.grain = grain;
  m.size = size;
  if (size >= 0 && size / grain < kMapLimit) {
    try {
      m.map.assign(static_cast<size_t>((size + grain - 1) / grain), 0);
    } catch (const std::bad_alloc&) {
      m.map.clear();
    }
  }
  if (size < 0 || size / grain >= kMapLimit || m.map.size() != static_cast<size_t>((size + grain - 1) / grain))
    return false;
  std::fill(m.map.begin(), m.map.begin() + std::min<int64_t>(size, kIndexHeaderSlot) / grain, kMapHeader);
  return true;
}

// Marks the space of every used block, naming each entry out of range and
// each unit that clashes with what the map holds already.
void Checker::Map_Used_Blocks(RawFiles& raw, SpaceMap& m, std::vector<UsedSpace>& used) {
  const int64_t size = m.size;
  const int32_t highest = Highest_Block();
  for (int32_t b = 1; b <= highest && !Stopped(); ++b) {
    TBlockAddress e;
    if (!raw.Entry(b, e)) {
      Fail("Block " + Num(b) + " address entry cannot be read");
      break;
    }
    if (e.length == 0 || e.address == 0) continue;  // a free number, or no space yet
    const int64_t pos = int64_t{e.address} * kBlkUnit;
    const int32_t rounded = e.length > 0 ? Blk_Round_Size(e.length) : 0;
    const auto at = [&] { return "Block " + Num(b) + " size=" + Num(rounded) + " rba=" + Num(pos); };
    if (e.length < 0 || e.length > kBlkMaxLength) {
      Fail("Block " + Num(b) + " length " + Num(e.length) + " out of range");
      continue;
    }
    if (pos < 0 || pos + rounded > size) {
      Fail(at() + " lies outside KELM.IXB");
      continue;
    }
    Msg_Tick();
    used.push_back({b, pos, rounded});
    if (m.Units_Are(pos, rounded, 0)) {
      m.Mark_Units(pos, rounded, kMapBlock);
      continue;
    }
    for (int32_t k = 0; k < rounded; k += m.grain) {
      uint8_t& u = m.At(pos + k);
      if (u == kMapBlock) Fail(at() + " OVERWRITES BLOCK at offset " + Num(k + 1));
      else if (u == kMapFree) Fail(at() + " OVERWRITES FREESPACE at offset " + Num(k + 1));
      else if (u != 0) Fail(at() + " OVERWRITES UNDEFINED AREA at offset " + Num(k + 1));
      u = kMapBlock;
    }
  }
}

// Walks each free list; `visit` gets every space that lies inside the file.
// A list that leaves the file, loops, or holds another number of spaces
// than the header counts is reported on the first pass only.
template <class Visit>
void Checker::Walk_Free(RawFiles& raw, int64_t size, bool report, Visit&& visit) {
  const TIndexHeader& h = Blk_Header();
  for (int j = 1; j <= kBlkClassCount && !Stopped(); ++j) {
    const int32_t bytes = j * kBlkUnit;
    std::unordered_set<int32_t> seen;
    int64_t walked = 0;
    bool complete = true;
    for (int32_t a = h.FreeHead(j); a != 0 && !Stopped();) {
      const int64_t pos = int64_t{a} * kBlkUnit;
      const auto at = [&] { return "Block size=" + Num(bytes) + " rba=" + Num(pos); };
      if (a < 0 || pos + bytes > size) {
        if (report) Fail(at() + " lies outside KELM.IXB");
        complete = false;
        break;
      }
      if (!seen.insert(a).second) {
        if (report) Fail(at() + " is met twice (the free list loops)");
        complete = false;
        break;
      }
      Msg_Tick();
      visit(at, pos, bytes);
      ++walked;
      uint8_t link[4];
      if (!raw.Read_B(pos, link, sizeof link)) {
        if (report) Fail(at() + " cannot be read");
        complete = false;
        break;
      }
      a = LoadLeI32(link);
    }
    if (report && complete && !Stopped() && walked != h.FreeCount(j))
      Fail("Free list of size " + Num(bytes) + " count=" + Num(h.FreeCount(j)) + " but holds " + Num(walked));
  }
}

// Marks every free space, naming each unit that a block or another free
// space holds already.
void Checker::Map_Free_Spaces(RawFiles& raw, SpaceMap& m) {
  Walk_Free(raw, m.size, true, [&](const auto& at, int64_t pos, int32_t bytes) {
    if (m.Units_Are(pos, bytes, 0)) return m.Mark_Units(pos, bytes, kMapFree);
    for (int32_t k = 0; k < bytes; k += m.grain) {
      uint8_t& u = m.At(pos + k);
      if (u == kMapBlock) {
        Fail(at() + " OVERWRITES BLOCK at offset " + Num(k + 1));
      } else if (u == kMapFree) {
        Fail(at() + " OVERWRITES FREESSPACE at offset " + Num(k + 1));
        u = kMapFreeTwice;
      } else if (u != 0) {
        Fail(at() + " OVERWRITES UNDEFINED AREA at offset " + Num(k + 1));
      } else {
        u = kMapFree;
      }
    }
  });
}

// The second pass over the blocks: a free space marked after a block names
// the block it overlaps.
void Checker::Recheck_Used_Blocks(SpaceMap& m, const std::vector<UsedSpace>& used) {
  for (const UsedSpace& s : used) {
    if (Stopped()) return;
    if (m.Units_Are(s.pos, s.size, kMapBlock)) continue;
    const std::string at = "Block " + Num(s.block) + " size=" + Num(s.size) + " rba=" + Num(s.pos);
    for (int32_t k = 0; k < s.size; k += m.grain) {
      const uint8_t u = m.At(s.pos + k);
      if (u == kMapFree || u == kMapFreeTwice) Fail(at + " OVERWRITES FREESPACE at offset " + Num(k + 1));
    }
  }
}

// The second pass over the free lists: each space that shares a unit with
// another free space names it.
void Checker::Recheck_Free_Spaces(RawFiles& raw, SpaceMap& m) {
  Walk_Free(raw, m.size, false, [&](const auto& at, int64_t pos, int32_t bytes) {
    if (m.Units_Are(pos, bytes, kMapFree)) return;
    for (int32_t k = 0; k < bytes; k += m.grain)
      if (m.At(pos + k) == kMapFreeTwice) Fail(at() + " OVERWRITES FREESPACE at offset " + Num(k + 1));
  });
}

void Checker::BlockMap() {
  Line("");
  Line("Checking block integrity...");
  RawFiles raw;
  SpaceMap m;
  if (!New_Space_Map(raw, m)) {
    Line("Not performed");
    return;
  }
  std::vector<UsedSpace> used;
  Map_Used_Blocks(raw, m, used);
  if (Stopped()) return;
  Line("Done used space");
  Map_Free_Spaces(raw, m);
  if (Stopped()) return;
  Line("Done free space");
  Recheck_Used_Blocks(m, used);
  if (Stopped()) return;
  Line("ReDone used space");
  Recheck_Free_Spaces(raw, m);
  if (Stopped()) return;
  Line("ReDone free space");
}

}  // namespace

void Check(bool lite) { Checker(lite, false).Run(); }

bool Verify() {
  Checker checker(false, true);
  checker.Run();
  if (Stopped()) return false;
  if (checker.failures() == 0) return true;
  // A result line carries its columns: single blanks read better in a message.
  std::string what = checker.first_failure();
  while (what.find("  ") != std::string::npos) what.replace(what.find("  "), 2, " ");
  if (!what.empty() && what[0] == ' ') what.erase(0, 1);
  // Reads the check recovered from left their own 2029 text; this one says
  // what mends the index.
  Err_Clear_Text();
  Err_Report(kErrCorruptIndex, "(integrity check: " + what + ") - REINDEX rebuilds it");
  return false;
}

}  // namespace kelm::sup
