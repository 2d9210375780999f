/*
 * Checks the position arithmetic of packed blocks alone, then whole packing commands on an index
 * built anew for each fixture test. SetUp leaves a closed index in dir_; a test takes copies of it
 * with Copy before it changes dir_, runs commands through Run, and compares the results through
 * Dump. Dump leaves block numbers out, so a rebuilt index and its packed form give equal lists
 * although their blocks are named differently. The error flag and the current directory are shared
 * by the process, so the helpers change into a folder and back, and tests look at the flag right
 * after a command.
 */
#include "engine/index/admin/index_packing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/admin/admin_commands.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/document_table.h"
#include "engine/index/admin/index_diagnostics.h"
#include "engine/index/store/index_header.h"
#include "engine/index/admin/index_rebuild.h"
#include "engine/index/chains/chain_appender.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "tests/support/database_fixture.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;
using Ref = std::tuple<int32_t, uint16_t, uint16_t>;

// In the third case block 2 starts at 3329 + 2 + 5 = 3336, block 3 at 3336 + 2 + 1 = 3339, and the
// end is 3339 + 2 + 2172 = 5513. The 2 is the int16 stored before each block.
TEST(PackedPositions, BlocksFollowTheirLengthsFromPosition3329) {
  struct Case {
    std::vector<int32_t> lengths;
    std::vector<int32_t> positions;
    int64_t end;
  };
  const Case cases[] = {
      {{}, {}, 3329},
      {{1}, {3329}, 3332},
      // n at 3327 + 2n + the lengths before it.
      {{5, 1, 2172}, {3329, 3336, 3339}, 3339 + 2 + 2172},
      {{1026, 1026, 1026}, {3329, 4357, 5385}, 6413},
  };
  for (const Case& c : cases) {
    TPackedPositions p;
    for (int32_t length : c.lengths) ASSERT_TRUE(p.Add(length));
    ASSERT_EQ(p.count(), static_cast<int64_t>(c.positions.size()));
    // Sum of the lengths before block n, kept apart from the table so that the closed formula is
    // checked as well as the listed positions.
    int64_t before = 0;
    for (size_t i = 0; i < c.positions.size(); ++i) {
      const int64_t n = static_cast<int64_t>(i) + 1;
      EXPECT_EQ(p.Of(n), c.positions[i]) << i;
      EXPECT_EQ(p.Of(n), 3327 + 2 * n + before) << i;
      before += c.lengths[i];
    }
    EXPECT_EQ(p.end(), c.end);
    // Block numbers start at 1; 0 and the number after the last block both give 0, which the
    // packer treats as a position not reached.
    EXPECT_EQ(p.Of(0), 0);
    EXPECT_EQ(p.Of(p.count() + 1), 0);
  }
}

// Only the start of a block has to fit an int32; its bytes may run past that. At 2174 bytes a
// block, 987,802 blocks are added: the last starts at 2,147,482,703 and the end becomes
// 2,147,484,877, so the next Add is refused.
TEST(PackedPositions, NoBlockStartsBeyondWhatABlockNumberHolds) {
  TPackedPositions p;
  int64_t added = 0;
  while (p.end() <= INT32_MAX) {
    ASSERT_TRUE(p.Add(2172));
    ++added;
  }
  EXPECT_LE(p.Of(added), INT32_MAX);
  EXPECT_FALSE(p.Add(1));
  // A refused Add must not append a position, or the numbers of later blocks would shift.
  EXPECT_EQ(p.count(), added);
}

class PackingTest : public test::DatabaseFixture {
 protected:
  static constexpr int kDocs = 40;
  static constexpr int kWords = 300;
  static constexpr int kBigRefs = 10000;

  // Forty documents, 2 and 5 then removed; tags (100 each, two blocks) on
  // every third; 300 words of a few references each (tree 1 three levels
  // deep), BIG with 10,000 references (a chain of many blocks), and the
  // common words of the configuration.
  void SetUp() override {
    DatabaseFixture::SetUp();
    dir_ = MakeIndex("ix");
    Db_Set_Folder(test::WinPath(dir_));
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    for (int32_t d = 1; d <= kDocs; ++d) {
      TDocumentRecord r;
      r.SetName("C:\\DOCS\\D" + std::to_string(d) + ".TXT");
      r.SetTitle("title " + std::to_string(d));
      // Neither 2 nor 5 is a multiple of 3, so the documents removed below carry no tags and no
      // tag chain loses its record.
      if (d % 3 == 0) {
        int32_t head = 0;
        const std::vector<uint8_t> tags = Tags(d);
        Tag_Store_Chain(head, tags.data(), static_cast<int32_t>(tags.size() / kDocTagSize));
        r.SetTagHead(head);
      }
      Db_Write_Doc_Record(r, d);
      // The name tree holds the document number as its data, not a block number; packing therefore
      // leaves that value as it is.
      ShortString key = r.Name();
      Vtree_Insert_Key(Db_Name_Tree(), d, 1, key);
    }
    int64_t live = 0;  // references to the documents that stay
    // Indexed by document number, with entry 0 unused. It counts the references of 2 and 5 too,
    // while live leaves them out.
    std::vector<int32_t> per_doc(kDocs + 1, 0);
    auto count = [&](const std::vector<Ref>& refs) {
      for (const Ref& r : refs) {
        live += std::get<0>(r) != 2 && std::get<0>(r) != 5;
        ++per_doc[static_cast<size_t>(std::get<0>(r))];
      }
    };
    for (int w = 1; w <= kWords; ++w) {
      std::vector<Ref> chain;
      // The document steps by 1 to 7, so a word gets between 6 and 40 references. For w = 6 the
      // documents are 3, 10, 17, 24, 31 and 38, each with paragraph 7 and word 2.
      for (int32_t d = 1 + w % 4; d <= kDocs; d += 1 + w % 7) chain.emplace_back(d, w % 9 + 1, w % 5 + 1);
      // Adding 1000 keeps the keys W1001 to W1300 at one length, so their text order is also their
      // number order.
      Chain("W" + std::to_string(1000 + w), chain);
      count(chain);
    }
    std::vector<Ref> big;
    // Each document gets 250 references in a row: i = 0 to 249 gives document 1, and i = 9999
    // gives 1 + 39 = 40. Paragraphs run from 1 to 100 and words from 0 to 99, so the references
    // come in ascending order.
    for (int i = 0; i < kBigRefs; ++i)
      big.emplace_back(1 + i * kDocs / kBigRefs, static_cast<uint16_t>(1 + i / 100), static_cast<uint16_t>(i % 100));
    Chain("BIG", big);
    count(big);
    // What the de-indexing leaves counted: the live references.
    Blk_Header().SetI32(TIndexHeader::kIndexedWords, live);
    Blk_End_Update();
    Db_Close();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    // Removed as the de-indexing leaves them; the rebuild drops their references.
    Db_Set_Folder(test::WinPath(dir_));
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Blk_Begin_Update();
    // The totals per document are known only after the last chain is stored, so the records are
    // read back and written a second time.
    for (int32_t d = 1; d <= kDocs; ++d) {
      TDocumentRecord r;
      Db_Read_Doc_Record(r, d);
      r.SetIndexedWords(per_doc[static_cast<size_t>(d)]);
      Db_Write_Doc_Record(r, d);
    }
    for (int32_t d : {2, 5}) {
      TDocumentRecord r;
      Db_Read_Doc_Record(r, d);
      // The key comes from the record, so the name has to leave the tree before Clear wipes it.
      Vtree_Delete_Key(Db_Name_Tree(), r.NameView());
      r.Clear();
      Db_Write_Doc_Record(r, d);
    }
    Blk_End_Update();
    Db_Close();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }

  static std::vector<uint8_t> Tags(int32_t d) {
    std::vector<uint8_t> tags(100 * kDocTagSize);
    // The sum is cut to a byte: for d = 3 the first byte is 94, and at i = 250 the sum 344 becomes
    // 88. The first bytes differ between the forty documents, so a tag chain given to the wrong
    // record shows in Dump.
    for (size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<uint8_t>(d * 31 + i % 251 + 1);
    return tags;
  }
  void Chain(const std::string& word, const std::vector<Ref>& refs) {
    ChainAppender a;
    a.Begin(0);
    for (const auto& [d, p, w] : refs) a.Add(d, p, w);
    ShortString key(word);
    // The finished chain's head becomes the key's data, which Dump later opens as a chain; the
    // number of references goes in as the field that Dump prints.
    Vtree_Insert_Key(Db_Word_Tree(), a.Finish(), static_cast<int32_t>(refs.size()), key);
  }
  // The command is given no folder, so it is run from inside the index's directory. Errors of the
  // command stay in the flag for the caller, since some tests expect one. A failed ASSERT here
  // leaves only this helper, not the test that called it.
  void Run(const std::string& dir, const char* command) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Zud_Function(command);
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  // A copy of the index, with the command run on it (none: as it is).
  std::string Copy(const std::string& name, const char* command = nullptr) {
    const std::string to = root_ + "/" + name;
    // A leftover directory of that name would mix its files with the copied ones.
    fs::remove_all(to);
    fs::copy(dir_, to);
    if (command) {
      Run(to, command);
      // A function that returns a value cannot use the ASSERT macros, so a failure is recorded
      // here and the copy is still returned.
      EXPECT_FALSE(Err_Flag()) << command << ": " << Err_Text_String();
    }
    return to;
  }
  void Open(const std::string& dir) {
    Clear();
    Db_Set_Folder(test::WinPath(dir));
    // In the interrupted-install test this open is the one that finds the marker and finishes the
    // renames.
    Db_Open(false, kShareReaders);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
  // What the index holds, block numbers aside: every word with its field and
  // references, every name with its document, every record (its TagHead left
  // out) with its tags.
  std::vector<std::string> Dump(const std::string& dir) {
    std::vector<std::string> out;
    Open(dir);
    struct Word {
      std::string key;
      int32_t data, field;
    };
    std::vector<Word> words;
    // The walk only collects the keys; the chains are read after it has ended.
    EXPECT_TRUE(Vtree_Walk_All_Keys(Db_Word_Tree(), [&](const ShortString& key, int32_t data, int32_t field) {
      words.push_back({key.str(), data, field});
      return true;
    }));
    for (const Word& w : words) {
      std::string line = "word " + w.key + " " + std::to_string(w.field);
      // A common word has a fixed mark in place of a chain head, so there is no block to open.
      if (w.data == kChainCommonWord) {
        line += " common";
      } else {
        ChainReader r;
        r.Open(w.data);
        TReference ref;
        while (r.Next(ref))
          line += " " + std::to_string(ref.document) + ":" + std::to_string(ref.paragraph) + ":" +
                  std::to_string(ref.word);
        EXPECT_FALSE(r.Corrupt()) << w.key;
      }
      out.push_back(line);
    }
    EXPECT_TRUE(Vtree_Walk_All_Keys(Db_Name_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
      // The data printed here is a document number, equal before and after packing. A word's data
      // is a block number or a byte position, and is left out of its line.
      out.push_back("name " + key.str() + " " + std::to_string(data));
      return true;
    }));
    for (int32_t n = 1; n <= Db_Record_Count(); ++n) {
      TDocumentRecord r;
      EXPECT_TRUE(Dt_Read(n, r));
      std::vector<uint8_t> tags;
      if (r.TagHead() != 0) {
        EXPECT_TRUE(Tag_Read_Chain(r.TagHead(), tags)) << n;
      }
      // The tags are read through the head first; then it is zeroed, because a rebuilt index holds
      // a block number there and a packed one a byte position.
      r.SetTagHead(0);
      // Only the part of the record that a packed index keeps is compared; the bytes after it
      // exist in the unpacked form alone.
      out.push_back("record " + std::to_string(n) + " " + std::string(r.bytes, r.bytes + kDocRecordPackedSize) +
                    " tags " + std::string(tags.begin(), tags.end()));
    }
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    Db_Close();
    return out;
  }
  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, and the tests compare with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The int16 of every block of a packed block file, from 3329 to its end
  // (by each int16 as a length, or as a bit count inside a coded range).
  static std::vector<std::pair<int32_t, int16_t>> PackedBlocks(const std::string& ixb) {
    const auto* b = reinterpret_cast<const uint8_t*>(ixb.data());
    TIndexHeader h;
    std::memcpy(h.bytes, b, kIndexHeaderSize);
    // An empty class keeps zeros in its header entry, so a first position of 0 must not count as a
    // range. The profile blocks lie outside the ranges and are read as plain.
    auto coded = [&](int64_t pos) {
      for (int c = 1; c <= 3; ++c)
        if (h.bytes[TIndexHeader::kCompressed] == 1 && h.ClassFirst(c) > 0 && h.ClassFirst(c) <= pos &&
            pos <= h.ClassLast(c))
          return true;
      return false;
    };
    std::vector<std::pair<int32_t, int16_t>> out;
    int64_t pos = 3329;
    while (pos + 2 <= static_cast<int64_t>(ixb.size())) {
      const int16_t v = LoadLeI16(b + pos);
      out.emplace_back(static_cast<int32_t>(pos), v);
      // With an int16 of 17, a coded block takes (17 - 1) / 8 + 1 = 3 bytes and the next starts 5
      // further on; a plain one takes 17 and the next starts 19 further on.
      pos += 2 + (coded(pos) ? (v - 1) / 8 + 1 : v);
    }
    // One wrong length or bit count puts the later steps off, so landing exactly on the file's end
    // checks the chain of blocks as a whole.
    EXPECT_EQ(pos, static_cast<int64_t>(ixb.size()));
    return out;
  }
  std::string dir_;
};

TEST_F(PackingTest, CdGivesAPackedIndexWithoutProfilesThatHoldsWhatTheRebuildHolds) {
  // Made while dir_ is still unpacked, because a packed index can no longer be rebuilt.
  const std::string rebuilt = Copy("rebuilt", "REBUILD");
  Run(dir_, "OPTIMIZE CD");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();

  const std::string ixb = test::ReadFile(dir_ + "/KELM.IXB");
  ASSERT_GT(ixb.size(), static_cast<size_t>(kIndexHeaderSize));
  EXPECT_EQ(static_cast<uint8_t>(ixb[355]), 1);
  EXPECT_EQ(static_cast<uint8_t>(ixb[356]), 0);
  for (int off = TIndexHeader::kClassRange; off < TIndexHeader::kTitleChecksum; ++off)
    EXPECT_EQ(ixb[static_cast<size_t>(off)], 0) << off;
  EXPECT_EQ(ixb[3327], 0);
  EXPECT_EQ(ixb[3328], 0);
  // Every rebuilt block in number order, each behind its length, nothing else.
  const std::string ixa = test::ReadFile(rebuilt + "/KELM.IXA");
  const auto blocks = PackedBlocks(ixb);
  // The rebuilt address file has an entry 0 that stands for no block, hence the one more.
  ASSERT_EQ(blocks.size() + 1, ixa.size() / TBlockAddress::kSize);
  for (size_t n = 1; n <= blocks.size(); ++n)
    ASSERT_EQ(blocks[n - 1].second, TBlockAddress::Decode(reinterpret_cast<const uint8_t*>(ixa.data()) + 6 * n).length)
        << n;
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXA"), ixa.substr(0, TBlockAddress::kSize));
  // The rebuild drops the two removed documents, so 38 records remain.
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXC").size(), static_cast<size_t>(kDocs - 2) * kDocRecordPackedSize);

  EXPECT_EQ(Dump(dir_), Dump(rebuilt));
  Open(dir_);
  EXPECT_EQ(Db_Record_Size(), kDocRecordPackedSize);
  Db_Close();
  EXPECT_TRUE(Sup_Verify_Index()) << Err_Text_String();
  EXPECT_EQ(Files(dir_), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
}

TEST_F(PackingTest, CompressCodesTheThreeClassesAtBytePositionsWithTheirProfilesLast) {
  const std::string rebuilt = Copy("rebuilt", "REBUILD");
  const std::string plain = Copy("plain", "OPTIMIZE CD");
  Run(dir_, "OPTIMIZE CD COMPRESS");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();

  const std::string ixb = test::ReadFile(dir_ + "/KELM.IXB");
  TIndexHeader h;
  std::memcpy(h.bytes, ixb.data(), kIndexHeaderSize);
  EXPECT_EQ(h.bytes[TIndexHeader::kPacked], 1);
  EXPECT_EQ(h.bytes[TIndexHeader::kCompressed], 1);
  const auto blocks = PackedBlocks(ixb);
  std::vector<int32_t> starts;
  for (const auto& b : blocks) starts.push_back(b.first);
  // Binary search is valid because PackedBlocks goes forward through the file, so the starts
  // ascend.
  auto is_start = [&](int32_t pos) { return std::binary_search(starts.begin(), starts.end(), pos); };
  // Chains from the first block on, then the word pages, then the tags, each
  // range a run of block positions; the three profiles follow, plain.
  EXPECT_EQ(h.ClassFirst(1), 3329);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_TRUE(is_start(h.ClassFirst(c)) && is_start(h.ClassLast(c))) << c;
    EXPECT_LE(h.ClassFirst(c), h.ClassLast(c)) << c;
    if (c < 3) {
      EXPECT_LT(h.ClassLast(c), h.ClassFirst(c + 1)) << c;
    }
    // The profiles are the last three blocks: with 10 blocks in all, class 1 has index 7, class 2
    // index 8 and class 3 index 9.
    EXPECT_EQ(h.ClassProfile(c), blocks[blocks.size() - 4 + static_cast<size_t>(c)].first) << c;
    EXPECT_EQ(blocks[blocks.size() - 4 + static_cast<size_t>(c)].second, kHuffProfileSize) << c;
  }
  EXPECT_LT(h.ClassLast(3), h.ClassProfile(1));
  EXPECT_EQ(h.ClassProfile(3) + 2 + kHuffProfileSize, static_cast<int64_t>(ixb.size()));
  EXPECT_EQ(blocks.size(), PackedBlocks(test::ReadFile(plain + "/KELM.IXB")).size() + 3);
  EXPECT_LT(ixb.size(), test::ReadFile(plain + "/KELM.IXB").size());
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXC").size(), static_cast<size_t>(kDocs - 2) * kDocRecordPackedSize);

  EXPECT_EQ(Dump(dir_), Dump(rebuilt));
  EXPECT_TRUE(Sup_Verify_Index()) << Err_Text_String();
}

TEST_F(PackingTest, PackedIndexRefusesUpdatesAndAnotherPacking) {
  Run(dir_, "OPTIMIZE CD");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const std::string before = test::ReadFile(dir_ + "/KELM.IXB") + test::ReadFile(dir_ + "/KELM.IXC");
  Db_Set_Folder(test::WinPath(dir_));
  Db_Open(true, kShareUpdate);
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(std::string(Err_Text_String()).find("Index has been CD-Optimized and cannot be updated. Recreate."),
            std::string::npos)
      << Err_Text_String();
  EXPECT_FALSE(Db_Files_Open());
  // Drops the error of the refused open, so that the flag tested next comes from the second
  // packing.
  Clear();
  Run(dir_, "OPTIMIZE CD");
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(std::string(Err_Text_String()).find("CD-Optimized"), std::string::npos) << Err_Text_String();
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXB") + test::ReadFile(dir_ + "/KELM.IXC"), before);
}

// A packing stopped after its files were complete is finished by the next
// open, whichever of them had been put in place; one stopped before leaves
// the rebuilt index, and the next packing clears its leftovers.
TEST_F(PackingTest, InterruptedInstallIsFinishedByTheNextOpen) {
  const std::string rebuilt = Copy("rebuilt", "REBUILD");
  const std::string packed = Copy("packed", "OPTIMIZE CD");
  const std::vector<std::string> whole = Dump(packed);
  const std::vector<std::string> unpacked = Dump(rebuilt);
  // In the order they are put in place.
  const std::pair<const char*, const char*> files[] = {
      {"KELM.IC2", "KELM.IXC"}, {"KELM.IA2", "KELM.IXA"}, {"KELM.IX2", "KELM.IXB"}};
  // Counts the renames already done when the packing stopped. With the marker it runs from 0 to 3;
  // without it only 0 can occur, which makes five cases.
  for (int moved = 0; moved <= 3; ++moved) {
    for (bool marker : {false, true}) {
      if (moved > 0 && !marker) continue;  // renames come only after the marker
      fs::remove_all(dir_);
      fs::copy(rebuilt, dir_);
      for (int i = 0; i < 3; ++i)
        test::WriteFile(dir_ + "/" + (i < moved ? files[i].second : files[i].first),
                        test::ReadFile(packed + "/" + files[i].second));
      if (marker) test::WriteFile(dir_ + "/KELMCD.RDY", "");
      // Dump opens the index, so the recovery happens inside this call; the lines after it look at
      // what that open left.
      EXPECT_EQ(Dump(dir_), marker ? whole : unpacked) << moved;
      Open(dir_);
      EXPECT_EQ(Blk_Header().bytes[TIndexHeader::kPacked], marker ? 1 : 0);
      Db_Close();
      EXPECT_FALSE(fs::exists(dir_ + "/KELMCD.RDY"));
      if (!marker) {
        Run(dir_, "OPTIMIZE CD");
        ASSERT_FALSE(Err_Flag()) << Err_Text_String();
        EXPECT_EQ(Dump(dir_), whole);
      }
      EXPECT_EQ(Files(dir_), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}))
          << moved;
    }
  }
}

// A packed file that cannot be made: the error is reported and the rebuilt
// index stays, unpacked and whole, with nothing of the packing beside it.
TEST_F(PackingTest, FailedPackingLeavesTheRebuiltIndex) {
  const std::string rebuilt = Copy("rebuilt", "REBUILD");
  // A directory under that name keeps the records file from being created. The block file KELM.IX2
  // is written before it, so the failure comes with one packed file already made, which must be
  // gone afterwards.
  fs::create_directory(dir_ + "/KELM.IC2");
  Run(dir_, "OPTIMIZE CD COMPRESS");
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(std::string(Err_Text_String()).find("KELM.IC2"), std::string::npos) << Err_Text_String();
  // Removes the test's own obstacle, so that the list shows only what the packing left.
  fs::remove(dir_ + "/KELM.IC2");
  EXPECT_EQ(Files(dir_), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
  Open(dir_);
  EXPECT_EQ(Blk_Header().bytes[TIndexHeader::kPacked], 0);
  Db_Close();
  EXPECT_EQ(Dump(dir_), Dump(rebuilt));
  EXPECT_TRUE(Sup_Verify_Index()) << Err_Text_String();
}

// Packing follows where the rebuild put each kind of block: an index that is
// not laid out so (an update came between) is left as it is.
TEST_F(PackingTest, AnotherLayoutLeavesTheIndexAsItIs) {
  const std::string rebuilt = Copy("rebuilt", "REBUILD");
  const std::string before = test::ReadFile(rebuilt + "/KELM.IXB");
  // Rbld_Cd_Optimize opens the database with an empty folder name, so the current directory has to
  // be the index's own.
  ASSERT_EQ(chdir(rebuilt.c_str()), 0);
  // The default layout has only empty ranges, so its last tag block is 0 and cannot equal the
  // number of blocks in the index. The layout check stops there, before any packed file is
  // created.
  Rbld_Cd_Optimize(ShortString(test::WinPath(rebuilt) + "\\"), TRebuildLayout{}, false);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(std::string(Err_Text_String()).find("CD optimization not performed"), std::string::npos)
      << Err_Text_String();
  EXPECT_EQ(test::ReadFile(rebuilt + "/KELM.IXB"), before);
  EXPECT_EQ(Files(rebuilt), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
}

}  // namespace
}  // namespace kelm
