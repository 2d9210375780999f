/*
 * Exercises the vocabulary trees against real index files in a temporary directory, from single
 * page bytes up to long random runs. The fixture makes a fresh index with a word tree and a name
 * tree, and the tests drive them by insertions, deletions and cursor walks, then read the root
 * block or the tree's change counter to see what happened on the page. Outcomes come back through
 * the instance's state, Vtree_Found and Err_Flag, so a test must look at them before its next tree
 * call. The last two tests close the index and reopen it as a reader while its tree is changed
 * from outside.
 */
#include "engine/index/vocabulary/vocabulary_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_header.h"
#include "platform/win/clock.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Each test gets its own state set and its own directory, so neither error flags nor index files
// carry over from one test to the next.
class VtreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state set has to be current before any engine call. base_ is a path without extension;
    // the store adds its own, such as .IXB.
    SetCurrentStateSet(&set_);
    base_ = test::MakeTempDir("vt") + "/KELM";
  }
  void TearDown() override {
    // Tests may have closed the files themselves. The close comes before the state set is detached
    // because it still works on that set.
    if (Blk_Is_Open()) Blk_Close_Files();
    SetCurrentStateSet(nullptr);
  }
  // The sharing mode is set before the files are created and opened. With shared on, a test can
  // close the index and open it again next to another updater or reader.
  void CreateOpen(bool shared = false) {
    Blk_Set_Shared(shared);
    Blk_Create_Files(base_);
    Blk_Open_Files(base_, true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Vtree_Create(words_, 1);
    Vtree_Create(names_, 2);
  }
  // Inserts through a local copy, so a key cut to the tree's length does not show in the caller's
  // string. A new key starts with field 0 whatever the amount; only a repeated insertion adds it.
  bool Insert(TVtreeHandle& h, std::string key, int32_t data = 7, int32_t amount = 1) {
    ShortString k(key);
    return Vtree_Insert_Key(h, data, amount, k);
  }
  // Resetting the cursor leaves no position, from which the next step yields the first key. The
  // loop stops when a step finds nothing.
  std::vector<std::string> Walk(TVtreeHandle& h) {
    std::vector<std::string> out;
    Vtree_Reset_Cursor(h);
    int32_t d, f;
    ShortString k;
    for (;;) {
      Vtree_Next_Key(h, d, f, k);
      if (!Vtree_Found()) break;
      out.push_back(k.str());
    }
    return out;
  }
  // The raw bytes of the root page.
  std::vector<uint8_t> RootBytes(const TVtreeHandle& h) {
    int16_t len = 0;
    const uint8_t* p = Blk_Read_Block(h.root, len);
    // A copy is returned so that tests can hold the old bytes while they go on changing the tree.
    return std::vector<uint8_t>(p, p + len);
  }

  StateSet set_;
  std::string base_;
  TVtreeHandle words_, names_;
};

TEST_F(VtreeTest, EmptyTreeFindsNothingAndFirstInsertMakesTheRoot) {
  CreateOpen();
  int32_t d = 0, f = 0;
  Vtree_Find_Key(words_, "X", d, f);
  EXPECT_FALSE(Vtree_Found());
  EXPECT_TRUE(Walk(words_).empty());
  // Root 0 stands for an empty tree; neither the search nor the walk may allocate a page.
  EXPECT_EQ(words_.root, 0);
  EXPECT_TRUE(Insert(words_, "X"));
  EXPECT_NE(words_.root, 0);
  EXPECT_EQ(Blk_Get_Tree_Root(1), words_.root);
  EXPECT_EQ(Blk_Get_Key_Count(1), 1);
  // Capacity is 2n and the minimum fill n: 60 and 30 for words, 6 and 3 for names, whose keys can
  // be far longer.
  EXPECT_EQ(words_.capacity, 60);
  EXPECT_EQ(words_.min_fill, 30);
  EXPECT_EQ(names_.capacity, 6);
  EXPECT_EQ(names_.min_fill, 3);
}

TEST_F(VtreeTest, ItemKindsAndPageBytes) {
  CreateOpen();
  EXPECT_TRUE(Insert(words_, "ABC", 5, 1));
  std::vector<uint8_t> p = RootBytes(words_);
  // 126 header bytes + kind 1 item of 3 + 6 bytes.
  ASSERT_EQ(p.size(), 126u + 9);
  // The page starts with a 16-bit item count and the 32-bit leftmost child, 0 in a leaf. The
  // 16-bit item offsets follow from byte 6; they count from 1, so offset 1 is byte 126 and the end
  // entry is 1 + 9 = 10.
  EXPECT_EQ(LoadLeI16(p.data()), 1);
  EXPECT_EQ(LoadLeI32(p.data() + 2), 0);
  EXPECT_EQ(LoadLeI16(p.data() + 6), 1);   // item 1 at offset 1
  EXPECT_EQ(LoadLeI16(p.data() + 8), 10);  // end entry
  EXPECT_EQ(LoadLeI16(p.data() + 10), 1);  // unused entries
  EXPECT_EQ(p[126], 1);
  EXPECT_EQ(LoadLeI32(p.data() + 127), 5);
  EXPECT_EQ(p[131], 3);
  EXPECT_EQ(std::string(p.begin() + 132, p.end()), "ABC");

  EXPECT_FALSE(Insert(words_, "ABC", 9, 1));  // not new: kind 2, field 1, new data
  p = RootBytes(words_);
  // Kind 2 puts a 32-bit field value between the data reference and the key length, so the item
  // grows from 9 to 13 bytes.
  ASSERT_EQ(p.size(), 126u + 13);
  EXPECT_EQ(p[126], 2);
  EXPECT_EQ(LoadLeI32(p.data() + 127), 9);
  EXPECT_EQ(LoadLeI32(p.data() + 131), 1);
  int32_t d = 0, f = 0;
  Vtree_Find_Key(words_, "ABC", d, f);
  EXPECT_TRUE(Vtree_Found());
  EXPECT_EQ(d, 9);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(Blk_Get_Key_Count(1), 1);
}

TEST_F(VtreeTest, LongKeysAreCutInPlace) {
  CreateOpen();
  ShortString k("ABCDEFGHIJKLMNOPQRSTUVWXY");
  // Called directly rather than through Insert, because the cut must be seen in the caller's own
  // string: 25 letters go in and 20 remain.
  Vtree_Insert_Key(words_, 1, 1, k);
  EXPECT_EQ(k.str(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Walk(words_), std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST"});
}

TEST_F(VtreeTest, KeyOrder) {
  EXPECT_LT(Vtree_Compare_Keys("AB", "ABC"), 0);
  EXPECT_LT(Vtree_Compare_Keys("ABC", "ABD"), 0);
  // Bytes compare as unsigned: 0xC9 is 201 and sorts after Z, which is 90. As a signed char it
  // would be negative and come first.
  EXPECT_GT(Vtree_Compare_Keys("\xC9", "Z"), 0);
  EXPECT_EQ(Vtree_Compare_Keys("A", "A"), 0);
  CreateOpen();
  for (const char* k : {"\xC9", "ABD", "Z", "AB", "ABC"}) Insert(words_, k);
  EXPECT_EQ(Walk(words_), (std::vector<std::string>{"AB", "ABC", "ABD", "Z", "\xC9"}));
}

TEST_F(VtreeTest, SixtyFirstKeySplitsTheRoot) {
  CreateOpen();
  for (int i = 0; i < 60; ++i) Insert(words_, "K" + std::to_string(100 + i));
  EXPECT_EQ(Blk_Get_Tree_Change(1), 1);  // the first root
  const int32_t old_root = words_.root;
  // The 61 keys divide into K100 to K129 on the left, K130 as the separator in the new root, and
  // K131 to K159 with K999 on the right, which is 30 + 1 + 30. The 59 insertions after the first
  // root did not move the change counter.
  Insert(words_, "K999");
  EXPECT_EQ(Blk_Get_Tree_Change(1), 3);  // the split, then the new root
  ASSERT_NE(words_.root, old_root);
  std::vector<uint8_t> root = RootBytes(words_);
  EXPECT_EQ(LoadLeI16(root.data()), 1);
  EXPECT_EQ(LoadLeI32(root.data() + 2), old_root);
  std::string why;
  ASSERT_TRUE(Vtree_Check(words_, &why)) << why;
  int16_t len;
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(old_root, len)), 30);
  int32_t right = LoadLeI32(root.data() + 127);  // kind 3: child first
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(right, len)), 30);
  // Find-or-next between keys.
  ShortString k("K1305");
  int32_t d, f;
  // K1305 falls between the separator K130 in the root and K131, the first key of the right leaf,
  // so the search has to cross pages. It overwrites k with the key it found.
  Vtree_Find_Key_Or_Next(words_, k, d, f);
  EXPECT_TRUE(Vtree_Found());
  EXPECT_EQ(k.str(), "K131");
}

TEST_F(VtreeTest, NameTreeBorrowsAndMerges) {
  CreateOpen();
  // Six keys fill a root leaf, the seventh splits it: 3 + median + 3.
  for (int i = 1; i <= 7; ++i) Insert(names_, "N" + std::to_string(i));
  std::vector<uint8_t> root = RootBytes(names_);
  ASSERT_EQ(LoadLeI16(root.data()), 1);
  const int32_t left = LoadLeI32(root.data() + 2);
  const int32_t right = LoadLeI32(root.data() + 127);
  int16_t len;
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(left, len)), 3);
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(right, len)), 3);
  // Two more on the right (5 items), then the left drops to 2: with k = 1 only
  // the separator moves down and the neighbour's first item moves up.
  Insert(names_, "N8");
  Insert(names_, "N9");
  // Left holds N1 to N3 and right N5 to N9 around the separator N4. After the deletion N4 comes
  // down and N5 goes up, leaving N2 N3 N4 and N6 N7 N8 N9.
  Vtree_Delete_Key(names_, "N1");
  EXPECT_TRUE(Vtree_Found());
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(left, len)), 3);
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(right, len)), 4);
  root = RootBytes(names_);
  // The key is the last part of an item and the block ends with its last item, so the final two
  // bytes are the separator.
  EXPECT_EQ(std::string(root.end() - 2, root.end()), "N5");
  std::string why;
  EXPECT_TRUE(Vtree_Check(names_, &why)) << why;
  // The right page drops to 2 beside a left page of 3: they merge, the root
  // collapses onto the left page and the right one is freed.
  Vtree_Delete_Key(names_, "N9");
  // Deleting N9 left the right page at its minimum of 3; this one takes it to 2. The merge gives 3
  // + separator + 2 = 6 items, exactly the capacity.
  Vtree_Delete_Key(names_, "N8");
  EXPECT_TRUE(Vtree_Check(names_, &why)) << why;
  EXPECT_EQ(names_.root, left);
  EXPECT_EQ(LoadLeI16(Blk_Read_Block(left, len)), 6);
  Vtree_Delete_Key(names_, "N2");
  EXPECT_EQ(Walk(names_), (std::vector<std::string>{"N3", "N4", "N5", "N6", "N7"}));
  Vtree_Delete_Key(names_, "ZZ");
  EXPECT_FALSE(Vtree_Found());
}

// Random inserts and deletes against a std::map, in phases, in both trees.
TEST_F(VtreeTest, RandomOperationsAgreeWithAModel) {
  CreateOpen();
  for (TVtreeHandle* h : {&words_, &names_}) {
    // A fixed seed per tree makes a failing run repeatable.
    std::mt19937 rng(h->tree * 7919);
    std::map<std::string, std::pair<int32_t, int32_t>> model;
    const int max_len = h->tree == 1 ? 26 : 300;
    const int key_space = h->tree == 1 ? 6000 : 1200;
    // The same id always gives the same key, so a repeated id updates or deletes an earlier one.
    // The result is cut to the tree's key length here, so the model stores the key just as the
    // tree does.
    auto make_key = [&](int id) {
      // The added 1 keeps id 0 from starting at x = 0, where the shifts and multiplications would
      // yield 0 for ever.
      uint64_t x = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull + 1;
      auto kr = [&x] {
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<uint32_t>(x);
      };
      std::string s;
      const int len = 1 + static_cast<int>(kr() % (h->tree == 1 ? max_len : 40));
      for (int i = 0; i < len; ++i) s += static_cast<char>('A' + kr() % 26);
      if (h->tree == 2 && id % 7 == 0) s += std::string(230, 'Q');  // long names too
      s += std::to_string(id);
      return s.substr(0, h->max_key_length);
    };
    const int total = 200000;
    const int phases = 4;
    for (int phase = 0; phase < phases; ++phase) {
      for (int op = 0; op < total / phases; ++op) {
        const std::string key = make_key(static_cast<int>(rng() % key_space));
        // Inserts dominate early, deletes late, so the tree grows and shrinks.
        const bool insert = static_cast<int>(rng() % 100) < (phase < 2 ? 70 : 35);
        if (insert) {
          const int32_t data = static_cast<int32_t>(rng());
          const bool added = Insert(*h, key, data, 1);
          auto it = model.find(key);
          ASSERT_EQ(added, it == model.end()) << key;
          // The model follows the tree's rule: field 0 for a new key, one more for each repeated
          // insertion, and the data replaced every time.
          if (it == model.end()) model[key] = {data, 0};
          else it->second = {data, it->second.second + 1};
        } else {
          Vtree_Delete_Key(*h, key);
          ASSERT_EQ(Vtree_Found(), model.erase(key) == 1) << key;
        }
        ASSERT_FALSE(Err_Flag()) << Err_Text_String();
      }
      std::string why;
      int64_t keys = 0;
      // The check hands out the items in key order, as the walk below meets them.
      std::vector<std::tuple<std::string, int32_t, int32_t>> visited;
      ASSERT_TRUE(Vtree_Check(*h, &why, &keys, [&](const TVtreeItem& it) {
        visited.emplace_back(it.key.str(), it.data, it.field);
      })) << why;
      ASSERT_EQ(keys, static_cast<int64_t>(model.size()));
      ASSERT_EQ(visited.size(), model.size());
      size_t at = 0;
      for (const auto& [key, value] : model) {
        ASSERT_EQ(visited[at], std::make_tuple(key, value.first, value.second)) << at;
        ++at;
      }
      ASSERT_EQ(Blk_Get_Key_Count(h->tree), static_cast<int32_t>(model.size()));
      Vtree_Reset_Cursor(*h);
      auto it = model.begin();
      int32_t d, f;
      ShortString k;
      for (;; ++it) {
        Vtree_Next_Key(*h, d, f, k);
        if (!Vtree_Found()) break;
        // Checked before the iterator is used: a surplus key in the tree would otherwise run past
        // the model's end. The comparison after the loop catches keys the tree lacks.
        ASSERT_NE(it, model.end());
        ASSERT_EQ(k.str(), it->first);
        ASSERT_EQ(d, it->second.first);
        ASSERT_EQ(f, it->second.second);
      }
      ASSERT_EQ(it, model.end());
    }
    // Empty the tree: the root becomes 0 and its block is the next one reused.
    int32_t last_root = 0;
    for (const auto& [key, value] : model) {
      // Noted before each deletion, since the last one sets h->root to 0 and the freed block's
      // number would be gone.
      last_root = h->root;
      Vtree_Delete_Key(*h, key);
      ASSERT_TRUE(Vtree_Found());
    }
    EXPECT_EQ(h->root, 0);
    EXPECT_EQ(Blk_Get_Tree_Root(h->tree), 0);
    EXPECT_EQ(Blk_Get_Key_Count(h->tree), 0);
    int32_t reused = 0;
    Blk_New_Block(126, reused);
    EXPECT_EQ(reused, last_root);
    Blk_Free_Block(reused);
  }
}

TEST_F(VtreeTest, CorruptPagesGive2029) {
  CreateOpen();
  for (int i = 0; i < 100; ++i) Insert(words_, "W" + std::to_string(i));
  struct Case {
    int offset;
    int16_t value;
  };
  // A bad count, an offset beyond the page, a bad kind byte.
  for (const Case& c : {Case{0, 61}, Case{6, 3000}, Case{0, -1}}) {
    int16_t len;
    uint8_t* p = Blk_Write_Block(words_.root, Blk_Read_Block(words_.root, len) ? len : 0);
    const int16_t saved = LoadLeI16(p + c.offset);
    StoreLe16(p + c.offset, c.value);
    // The error state is cleared so that an error left by the previous case cannot satisfy the
    // checks.
    Err_Set_Flag(false);
    Err_Clear_Text();
    int32_t d, f;
    Vtree_Find_Key(words_, "W5", d, f);
    EXPECT_TRUE(Err_Flag());
    EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
    p = Blk_Write_Block(words_.root, len);
    // Putting the saved value back means each case damages an otherwise sound page.
    StoreLe16(p + c.offset, saved);
  }
  // A child that points back at the root: the descent stops at 12 levels.
  int16_t len;
  uint8_t* p = Blk_Write_Block(words_.root, Blk_Read_Block(words_.root, len) ? len : 0);
  // Bytes 2 to 5 hold the leftmost child. "A" sorts before all the W keys, so the search takes
  // that child at every level and keeps landing on the root.
  StoreLe32(p + 2, words_.root);
  Err_Set_Flag(false);
  int32_t d, f;
  Vtree_Find_Key(words_, "A", d, f);
  EXPECT_TRUE(Err_Flag());
  Err_Set_Flag(false);
  ShortString k("A");
  Vtree_Insert_Key(words_, 1, 1, k);
  EXPECT_TRUE(Err_Flag());
}

// A test clock whose waits also let the other process run.
class YieldingClock : public plat::TestClock {
 public:
  // The test clock records the wait, and the real 50 microseconds give the other process a chance
  // to run.
  void SleepMs(uint32_t ms) override {
    TestClock::SleepMs(ms);
    usleep(50);
  }
};

// Blocks until a byte arrives. The -1 for a closed pipe or a failed read matches neither 'g' nor
// 'd', so it ends the updater's loop and fails the reader's check.
int ReadByte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : -1;
}
void WriteByte(int fd, char c) { (void)!write(fd, &c, 1); }

// A forked updater splits pages between the steps of a reader; the reader sees
// every old key once, in order.
TEST_F(VtreeTest, ReaderSurvivesAConcurrentUpdater) {
  CreateOpen(true);
  std::vector<std::string> old_keys;
  for (int i = 0; i < 600; ++i) {
    char buf[16];
    snprintf(buf, sizeof buf, "K%05d", i * 10);
    old_keys.push_back(buf);
    Insert(words_, buf);
  }
  // Closed before the fork, so that each process opens the index for itself.
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag());

  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    StateSet fresh;
    SetCurrentStateSet(&fresh);
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, true, kShareUpdate);
    TVtreeHandle h;
    Vtree_Open(h, 1, 20);
    int round = 0;
    while (ReadByte(go[0]) == 'g') {
      // New keys between the old ones split leaves all over the tree.
      for (int i = 0; i < 300; ++i) {
        char buf[24];  // "K", five digits and any int
        // The new keys have at least seven characters, the old ones six. With i = 1 in round 0 the
        // key is K000370, which lands between K00030 and K00040.
        snprintf(buf, sizeof buf, "K%05d%d", (i * 37 + round * 11) % 6000, round);
        ShortString k(buf);
        Vtree_Insert_Key(h, 1, 1, k);
      }
      ++round;
      WriteByte(done[1], Err_Flag() ? 'e' : 'd');
    }
    Blk_Close_Files();
    // _exit leaves the child without running the test framework's remaining code or exit handlers
    // inherited from the parent.
    _exit(Err_Flag() ? 1 : 0);
  }
  YieldingClock clock;
  plat::ScopedClock scoped(&clock);
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  TVtreeHandle h;
  Vtree_Open(h, 1, 20);
  std::vector<std::string> seen;
  int32_t d, f;
  ShortString k;
  for (int step = 0;; ++step) {
    // The first batch comes at step 75, when the cursor already has a position. Waiting for the
    // reply puts all 300 insertions between two steps, so the next step must find its place again
    // by key.
    if (step % 150 == 75) {
      WriteByte(go[1], 'g');
      ASSERT_EQ(ReadByte(done[0]), 'd');
    }
    Vtree_Next_Key(h, d, f, k);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    if (!Vtree_Found()) break;
    // Which new keys turn up depends on where the cursor stood when they were added, so only the
    // six-character old ones are compared.
    if (k.size() == 6) seen.push_back(k.str());
  }
  // Any byte other than 'g' ends the updater's loop; it then closes its files and reports its
  // error flag as the exit status.
  WriteByte(go[1], 'q');
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seen, old_keys);
  EXPECT_GT(Blk_Get_Tree_Change(1), 2);
}

// A reader whose tree keeps changing gives up with 649 after eight attempts,
// having waited 0, 100, ..., 700 ms on the engine's clock.
TEST_F(VtreeTest, KeepsChangingGives649) {
  CreateOpen(true);
  for (int i = 0; i < 10; ++i) Insert(words_, "K" + std::to_string(i));
  Blk_Close_Files();

  class BumpingClock : public plat::TestClock {
   public:
    void SleepMs(uint32_t ms) override {
      TestClock::SleepMs(ms);
      waits.push_back(ms);
      // Moving the counter inside every wait, even the one of 0 ms, means no attempt finds it at
      // rest.
      bump();  // another updater moves the counter meanwhile
    }
    std::function<void()> bump;
    std::vector<uint32_t> waits;
  } clock;
  const std::string ixb = base_ + ".IXB";
  int32_t counter = 100;
  clock.bump = [&] {
    std::string b = test::ReadFile(ixb);
    ++counter;
    // Stores the counter low byte first, straight into the header file, as a change made by
    // another process would appear. Starting from 100 keeps it clear of the small value the ten
    // insertions left.
    for (int i = 0; i < 4; ++i) b[TIndexHeader::kTreeChange + i] = static_cast<char>(counter >> (8 * i));
    test::WriteFile(ixb, b);
  };
  plat::ScopedClock scoped(&clock);
  Blk_Open_Files(base_, false, kShareReaders);
  TVtreeHandle h;
  Vtree_Open(h, 1, 20);
  // Moves the counter after the tree was opened, so the very first step already meets a stale
  // snapshot.
  clock.bump();
  int32_t d, f;
  ShortString k;
  Vtree_Next_Key(h, d, f, k);
  EXPECT_FALSE(Vtree_Found());
  EXPECT_NE(Err_Text_String().find("This portion of index currently changing"), std::string::npos)
      << Err_Text_String();
  EXPECT_TRUE(Blk_Index_Busy());
  // Attempt i, counted from 0, waits i * 100 ms, 2800 ms in all, which pass only on the test
  // clock.
  EXPECT_EQ(clock.waits, (std::vector<uint32_t>{0, 100, 200, 300, 400, 500, 600, 700}));
}

}  // namespace
}  // namespace kelm
