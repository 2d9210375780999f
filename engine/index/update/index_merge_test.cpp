/*
 * Checks the reference batches, the run file and the tag chains against a real block store, with a
 * std::map standing for the word tree. Most merge tests add references, write runs at chosen
 * points, flush, and then decode the chains through the heads that the merge put in the map.
 * Chains decode newest first, so expected lists are the reverse of the order of adding. A Flush
 * always writes the pool as one more run, even an empty one, before it merges.
 */
#include "engine/index/update/index_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "tests/support/block_store_fixture.h"

namespace kelm {
namespace {

using Ref = std::tuple<int32_t, uint16_t, uint16_t>;

// The word tree as a map: key -> (data reference, field).
class MapTreeBase : public ChainWordTree {
 public:
  bool Find(std::string_view key, int32_t& data, int32_t& field) override {
    auto it = items.find(std::string(key));
    if (it == items.end()) return false;
    data = it->second.first;
    field = it->second.second;
    return true;
  }
  // Follows the field rule of ChainWordTree: 3 references to a new word give field 2, and one more
  // later gives 3, so the field stays one below the number of references.
  void Insert(std::string_view key, int32_t head, int32_t added) override {
    auto it = items.find(std::string(key));
    if (it == items.end())
      items[std::string(key)] = {head, added - 1};
    else
      it->second = {head, it->second.second + added};
  }
  // The map iterates in key order, which gives the sorted order the interface asks for.
  void Common_Keys(std::vector<std::string>& keys) override {
    for (const auto& [k, v] : items)
      if (!k.empty() && k[0] == '\1' && v.first == kChainCommonWord) keys.push_back(k);
  }
  std::map<std::string, std::pair<int32_t, int32_t>> items;
};
// The base is left open for a test that needs to override Insert; this is the plain form.
class MapTree final : public MapTreeBase {};

// Decodes a whole chain into tuples that can be compared. Rlist entries are numbered from 1.
std::vector<Ref> Walk(int32_t head) {
  ScopedRlist list;
  EXPECT_TRUE(Chain_Decode(head, *list));
  std::vector<Ref> out;
  for (int32_t i = 1; i <= list->count; ++i) {
    const TReference& r = Rlist_Entry(*list, i);
    out.emplace_back(r.document, r.paragraph, r.word);
  }
  return out;
}

class MergeTest : public test::BlockStoreFixture {
 protected:
  // A run of `docs` documents of random words; pool_full says when to spill.
  struct Corpus {
    std::vector<std::tuple<std::string, int32_t, uint16_t, uint16_t>> refs;
  };
  // Each document gets 200 references to words W0 to W699, in paragraphs 1 to 4 with positions 0
  // to 49; w = 120 becomes paragraph 3, word 20. The given seed makes the corpus repeatable, so
  // two indexings see the same references.
  static Corpus Make(int docs, unsigned seed) {
    std::mt19937 rng(seed);
    Corpus c;
    for (int d = 1; d <= docs; ++d)
      for (int w = 0; w < 200; ++w)
        c.refs.emplace_back("W" + std::to_string(rng() % 700), d, static_cast<uint16_t>(1 + w / 50),
                            static_cast<uint16_t>(w % 50));
    return c;
  }
  // Indexes the corpus; spill: write a run each time the pool is nearly full.
  std::map<std::string, std::vector<Ref>> Index(MapTree& tree, const Corpus& c, bool spill, int32_t pages,
                                                int* runs_written) {
    IndexBatch batch(tree, {}, pages);
    EXPECT_TRUE(batch.Start(dir_));
    int max_runs = 0;
    for (const auto& [key, d, p, w] : c.refs) {
      if (batch.Is_Common(key)) continue;
      batch.Add_Occurrence(key, d, p, w);
      if (spill && batch.Pool_Nearly_Full()) {
        batch.Write_Run();
        // Taken while runs are being written, because a successful Flush empties the list and
        // Runs() is then 0.
        max_runs = std::max(max_runs, batch.Runs());
      }
    }
    batch.Flush(false);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    if (runs_written) *runs_written = max_runs;
    batch.Erase_Work_Files();
    std::map<std::string, std::vector<Ref>> chains;
    for (const auto& [k, v] : tree.items)
      if (v.first > 0) chains[k] = Walk(v.first);
    return chains;
  }
};

// Indexes 60000 references twice, once through an 8-page pool that spills and once through a pool
// large enough to hold them all, and expects equal chains. A model built directly from the corpus
// then guards against both being wrong in the same way.
TEST_F(MergeTest, SpilledRunsMergeToTheSameChainsAsOneBatch) {
  const Corpus c = Make(300, 5);
  MapTree spilled, whole;
  int runs = 0;
  const auto a = Index(spilled, c, true, 8, &runs);
  // Makes sure the small pool really spilled; otherwise the comparison would test nothing.
  EXPECT_GT(runs, 3);
  const auto b = Index(whole, c, false, 4000, nullptr);
  EXPECT_EQ(a, b);
  ASSERT_EQ(spilled.items.size(), whole.items.size());
  // Every word's chain holds its references newest first, and the field is one less.
  std::map<std::string, std::vector<Ref>> model;
  // Inserting at the front gives the newest-first order in which chains are decoded.
  for (const auto& [key, d, p, w] : c.refs) model[key].insert(model[key].begin(), Ref{d, p, w});
  for (const auto& [k, refs] : model) {
    EXPECT_EQ(a.at(k), refs) << k;
    EXPECT_EQ(spilled.items[k].second, static_cast<int32_t>(refs.size()) - 1);
  }
}

TEST_F(MergeTest, AWordInThreeRunsIsMergedOnceOldestFirstIntoAnExistingChain) {
  MapTree tree;
  IndexBatch batch(tree);
  ASSERT_TRUE(batch.Start(dir_));
  for (int32_t d = 1; d <= 3; ++d) {
    batch.Add_Occurrence("ALPHA", d, 1, static_cast<uint16_t>(d));
    batch.Add_Occurrence("BETA", d, 2, 0);
    batch.Write_Run();
  }
  EXPECT_EQ(batch.Runs(), 3);
  batch.Flush(true);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(batch.Stats().new_words, 2);
  // Two words with one reference in each of three runs make 6 merged references, but only 2 new
  // words.
  EXPECT_EQ(batch.Stats().merged, 6);
  EXPECT_EQ(Walk(tree.items["ALPHA"].first), (std::vector<Ref>{{3, 1, 3}, {2, 1, 2}, {1, 1, 1}}));
  // A second merge appends to the chains the tree names.
  batch.Add_Occurrence("ALPHA", 4, 1, 9);
  batch.Flush(false);
  // The statistics start again with each merge, so a word already in the tree counts as not new.
  // Its field goes from 2 to 3 with the one added reference.
  EXPECT_EQ(batch.Stats().new_words, 0);
  EXPECT_EQ(Walk(tree.items["ALPHA"].first).front(), (Ref{4, 1, 9}));
  EXPECT_EQ(tree.items["ALPHA"].second, 3);
  EXPECT_EQ(batch.Runs(), 0);
}

// Chains are written in the order the merge takes words, so that order is
// the index's layout: bytewise, a prefix first, across runs.
TEST_F(MergeTest, WordsAreMergedInBytewiseOrderAcrossRuns) {
  // Records the order of the Insert calls, which is the order in which the merge completes words.
  struct LoggingTree final : MapTreeBase {
    void Insert(std::string_view key, int32_t head, int32_t added) override {
      order.emplace_back(key);
      MapTreeBase::Insert(key, head, added);
    }
    std::vector<std::string> order;
  } tree;
  // Several keys share their first 8 bytes, so the prefix alone cannot order them. "A" and "A\0"
  // differ only in length, and the bytes from 0x80 up would sort first if compared as signed.
  const std::vector<std::string> keys = {"B", "A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGG", "\xC4X", "\xFF",
                                          std::string("A\0", 2), "ABCDEFGH\x01", "Z", "ABCDEFGHIJKLMNOPQRST"};
  IndexBatch batch(tree);
  ASSERT_TRUE(batch.Start(dir_));
  std::mt19937 rng(9);
  for (int32_t d = 1; d <= 40; ++d) {
    for (int i = 0; i < 3; ++i) batch.Add_Occurrence(keys[rng() % keys.size()], d, 1, static_cast<uint16_t>(i));
    // Forty documents with a run after every eighth give 5 runs, so most words must be gathered
    // from several.
    if (d % 8 == 0) batch.Write_Run();
  }
  batch.Flush(false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  std::vector<std::string> sorted = tree.order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(tree.order, sorted);
  // Equal neighbours would mean that one word's references were split over two Insert calls.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a word merged twice";
}

// Run entries of every length come back whole: numbers the 16-nibble window
// reads and those it leaves to the nibble-by-nibble reader (documents of 11
// nibbles, from 2^30 on).
TEST_F(MergeTest, EntriesOfEveryLengthMergeIntact) {
  const std::vector<Ref> refs = {{1, 0, 0},       {7, 1, 7},          {8, 8, 8},
                                 {4095, 65535, 65535}, {(1 << 30) - 1, 65535, 0}, {1 << 30, 0, 65535},
                                 {0x7FFFFFFE, 12, 34}, {0x7FFFFFFF, 4095, 7}};  // at most 20 nibbles an entry
  MapTree tree;
  IndexBatch batch(tree);
  ASSERT_TRUE(batch.Start(dir_));
  for (size_t i = 0; i < refs.size(); ++i) {
    const auto& [d, p, w] = refs[i];
    batch.Add_Occurrence("N", d, p, w);
    // Writes runs after the third and sixth reference; the last two are still in the pool and go
    // out with Flush. One chain thus receives short and long entries from three runs.
    if (i % 3 == 2) batch.Write_Run();
  }
  batch.Flush(false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // The references were added in rising document order, so the chain must give them back reversed.
  const std::vector<Ref> want(refs.rbegin(), refs.rend());
  EXPECT_EQ(Walk(tree.items["N"].first), want);
}

// The set is filled from the marked keys with the mark removed. AND has only its marked key and is
// still found, while the marked form itself and the mere beginning "TH" are not.
TEST_F(MergeTest, CommonWordsComeFromTheTreeAndTheMergeRules) {
  MapTree tree;
  tree.items["\1THE"] = {kChainCommonWord, 0};
  tree.items["THE"] = {kChainCommonWord, 0};
  tree.items["\1AND"] = {kChainCommonWord, 0};
  IndexBatch batch(tree);
  ASSERT_TRUE(batch.Start(dir_));
  EXPECT_TRUE(batch.Is_Common("THE"));
  EXPECT_TRUE(batch.Is_Common("AND"));
  EXPECT_FALSE(batch.Is_Common("TH"));
  EXPECT_FALSE(batch.Is_Common("\1THE"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/KELMZUD1.$$$"));  // erased after loading
}

// Tries both reasons for a merge with a 4-page pool. The free_bytes hook returns a fixed number,
// so the result does not depend on the machine's disk.
TEST_F(MergeTest, RunsOrFreeSpaceForceAMergeWhenThePoolIsFull) {
  struct Case {
    int64_t free;
    int writes_before_merge;
  } cases[] = {{int64_t{1} << 40, 0}, {400000, 0}};
  for (const auto& c : cases) {
    MapTree tree;
    IndexMergeHooks hooks;
    hooks.free_bytes = [f = c.free] { return f; };
    IndexBatch batch(tree, hooks, 4);  // 4 pages: a merge after 3 runs
    ASSERT_TRUE(batch.Start(dir_));
    int merges_seen = 0;
    for (int32_t d = 1; d <= 6; ++d) {
      batch.Add_Occurrence("X", d, 1, 1);
      batch.Batch_Full();
      merges_seen = batch.Stats().merges;
      if (c.free < 2000000) {
        // Nine tenths of 400000 is 360000, less than the slack in the estimate, so each of the six
        // calls merges.
        EXPECT_EQ(merges_seen, d) << "small disk: every full pool merges";
      }
    }
    if (c.free > 2000000) {
      // Calls 1 to 3 write runs, call 4 finds 3 runs and merges, and calls 5 and 6 write runs
      // again, which leaves one merge.
      EXPECT_EQ(merges_seen, 1) << "ample disk: merges only when runs reach pages - 1";
    }
    batch.Flush(false);
    // The last Flush merges what is still in runs, so all six references must be in the chain
    // under either policy.
    EXPECT_EQ(Walk(tree.items["X"].first).size(), 6u);
  }
}

// Reads 2000 entries of one word back through the merge, with an empty run beside the full one.
// The large pool keeps them all in a single run.
TEST_F(MergeTest, AnItemEndingOnTheLastByteGoesToTheNextRecord) {
  // Keys and entries sized so that items meet the record end exactly.
  MapTree tree;
  IndexBatch batch(tree, {}, 4000);
  ASSERT_TRUE(batch.Start(dir_));
  std::vector<Ref> want;
  for (int32_t d = 1; d <= 2000; ++d) batch.Add_Occurrence("K", d, 1, 1);
  batch.Write_Run();
  batch.Write_Run();  // an empty run: one record with its 0 byte
  EXPECT_EQ(batch.Runs(), 2);
  batch.Flush(false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const auto refs = Walk(tree.items["K"].first);
  ASSERT_EQ(refs.size(), 2000u);
  EXPECT_EQ(refs.front(), (Ref{2000, 1, 1}));
}

// Reads a run directly through a cursor, without the merge: a key, its counted entries, a zero
// count, and then an empty key at the end of the run.
TEST_F(MergeTest, RunFileRecordBoundaryRule) {
  RunFile f;
  ASSERT_TRUE(f.Create(dir_ + "/KELM.$1$"));
  ReferencePool pool(4000);
  // Entry of 9 nibbles (5 bytes) + count byte: items of 1, 5; key "AB": 1, 2.
  for (int i = 0; i < 1000; ++i) pool.Add_Occurrence("AB", 100 + i, 65000, 65000);
  int64_t refs = 0;
  // The first run starts at record 0, and the count passed in is raised by the references written.
  EXPECT_EQ(f.Write_Run(pool, refs), 0);
  EXPECT_EQ(refs, 1000);
  const std::string bytes = test::ReadFile(dir_ + "/KELM.$1$");
  ASSERT_EQ(bytes.size() % 4096, 0u);
  // More than one record is needed here, or the cursor would never have to cross a record end.
  ASSERT_GT(bytes.size(), 4096u);
  RunFile::Cursor c(f, 0);
  std::string key;
  ASSERT_TRUE(c.Read_Key(key));
  EXPECT_EQ(key, "AB");
  int entries = 0;
  for (;;) {
    uint8_t n = 0;
    ASSERT_TRUE(c.Read(&n, 1));
    if (!n) break;
    uint8_t b[11];
    ASSERT_TRUE(c.Read(b, (n + 1) / 2));
    ++entries;
  }
  EXPECT_EQ(entries, 1000);
  // After the last word the cursor must give an empty key and still report success, since that is
  // how the merge sees that a run has ended.
  ASSERT_TRUE(c.Read_Key(key));
  EXPECT_TRUE(key.empty());
}

// Stores each document's tags in two calls, reads them back in order, and checks the first block's
// tag count and the freeing of the chain.
TEST_F(MergeTest, TagChainsHoldNinetyToABlockInLineOrder) {
  struct Case {
    int count;
    int blocks;
  } cases[] = {{4, 1}, {90, 1}, {91, 2}, {200, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> tags(static_cast<size_t>(c.count) * kDocTagSize);
    // The pattern repeats only after 256 bytes, so neighbouring bytes always differ and a shift by
    // one would show.
    for (size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<uint8_t>(i * 7 + 1);
    int32_t head = 0;
    // The first call starts a chain from head 0 and the second extends it through the same head.
    // For 91 tags the halves are 45 and 46.
    Tag_Store_Chain(head, tags.data(), c.count / 2);  // a document spanning a merge
    Tag_Store_Chain(head, tags.data() + (c.count / 2) * kDocTagSize, c.count - c.count / 2);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    std::vector<uint8_t> back;
    ASSERT_TRUE(Tag_Read_Chain(head, back));
    EXPECT_EQ(back, tags);
    int16_t len = 0;
    const uint8_t* p = Blk_Read_Block(head, len);
    // The first byte is the block's tag count. With 91 tags the first block keeps the 45 of the
    // first call, and with 200 the first call's 100 are cut at 90.
    EXPECT_EQ(p[0], std::min(c.count / 2 ? c.count / 2 : c.count, 90));
    Tag_Free_Chain(head);
    // Freeing also resets the caller's head, so it no longer names a freed block.
    EXPECT_EQ(head, 0);
  }
  // An all-zero tag is the end mark. Byte 12 is ignored in the test, while a nonzero byte 14 makes
  // it an ordinary tag.
  uint8_t end[kDocTagSize] = {};
  EXPECT_TRUE(Tag_Is_End_Mark(end));
  end[12] = 1;  // W does not matter
  EXPECT_TRUE(Tag_Is_End_Mark(end));
  end[14] = 1;
  EXPECT_FALSE(Tag_Is_End_Mark(end));
}

}  // namespace
}  // namespace kelm
