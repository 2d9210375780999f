/*
 * Runs the rebuild command on a small index and checks the outcome through the ordinary read calls
 * and the bytes on disk. The fixture writes documents, names, tags and chains directly, then
 * empties two documents, so gaps and dead references are there to be cleaned up. The first tests
 * look at the rebuilt content: numbers, chains, header and files present. The later ones make the
 * rebuild fail or stop at some point and check that the index is either the old one or the new one
 * as a whole.
 */
#include "engine/index/admin/index_rebuild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/admin/admin_commands.h"
#include "engine/index/store/block_store.h"
#include "engine/index/admin/index_diagnostics.h"
#include "engine/index/store/index_header.h"
#include "engine/index/chains/chain_appender.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "platform/fs/file.h"
#include "tests/support/database_fixture.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;
using Ref = std::tuple<int32_t, uint16_t, uint16_t>;

// Enough references for the chain of BIG to fill more than two blocks, which the block test relies
// on.
constexpr int kBigRefs = 10000;

class RebuildTest : public test::DatabaseFixture {
 protected:
  // Six documents D1..D6; 2 and 5 are then removed as the de-indexing leaves
  // them (record emptied, name gone), their references still in the chains of
  // MIXED and GONE. ALPHA: one reference per document at paragraph = the old
  // number; BIG: 10,000 references; documents 2, 3 and 6 have 100 tags.
  void SetUp() override {
    DatabaseFixture::SetUp();
    dir_ = MakeIndex("ix");
    Db_Set_Folder(test::WinPath(dir_));
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    // The writes down to Blk_End_Update form one update, and the database is closed afterwards, so
    // the command finds a finished index.
    Blk_Begin_Update();
    for (int32_t d = 1; d <= 6; ++d) {
      TDocumentRecord r;
      r.SetName("C:\\DOCS\\D" + std::to_string(d) + ".TXT");
      r.SetTitle("title " + std::to_string(d));
      // Documents 1, 4 and 6 have one reference in ALPHA and 2,500 in BIG, 2501 together; document
      // 3 has one more in MIXED. The four add up to the 10,005 set in the header below.
      r.SetIndexedWords(d == 3 ? 2502 : 2501);  // ALPHA, BIG and MIXED of the live ones
      if (d == 2 || d == 3 || d == 6) {
        int32_t head = 0;
        std::vector<uint8_t> tags = Tags(d);
        Tag_Store_Chain(head, tags.data(), static_cast<int32_t>(tags.size() / kDocTagSize));
        r.SetI32(TDocumentRecord::kTagHead, head);
      }
      Db_Write_Doc_Record(r, d);
      ShortString key = r.Name();
      Vtree_Insert_Key(Db_Name_Tree(), d, 1, key);
    }
    // The paragraph repeats the old document number, so after renumbering it still tells which
    // document a reference came from.
    Chain("ALPHA", {{1, 1, 1}, {3, 3, 1}, {4, 4, 1}, {6, 6, 1}});
    // One dead and one live reference: the word must survive with the live one. GONE has dead ones
    // alone and must disappear.
    Chain("MIXED", {{2, 7, 7}, {3, 8, 8}});
    Chain("GONE", {{2, 1, 1}, {5, 1, 1}});
    std::vector<Ref> big;
    for (int i = 0; i < kBigRefs; ++i)
      big.emplace_back(std::vector<int32_t>{1, 3, 4, 6}[i * 4 / kBigRefs], static_cast<uint16_t>(1 + i / 100),
                       static_cast<uint16_t>(i % 100));
    Chain("BIG", big);
    for (int32_t d : {2, 5}) {
      TDocumentRecord r;
      Db_Read_Doc_Record(r, d);
      // The name is taken from the record, so its key has to be deleted before the record is
      // cleared.
      Vtree_Delete_Key(Db_Name_Tree(), r.NameView());
      r.Clear();
      Db_Write_Doc_Record(r, d);
    }
    // What the de-indexing leaves counted: the live references.
    Blk_Header().SetI32(TIndexHeader::kIndexedWords, 4 + 1 + kBigRefs);
    Blk_End_Update();
    created_ = Blk_Header().I32(TIndexHeader::kCreated);
    int32_t data = 0;
    // Notes the field of a common word before the rebuild, to be compared afterwards.
    Vtree_Find_Key(Db_Word_Tree(), "THE", data, the_field_);
    Db_Close();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
  void TearDown() override {
    // The value is static and outlives the test, so it would otherwise limit the disk space seen
    // by the next one.
    Rbld_Set_Free_Space_For_Test(0);
    DatabaseFixture::TearDown();
  }
  // The pattern depends on the document, so swapped tag chains would be noticed: the first byte is
  // 63 for document 2 and 94 for document 3.
  static std::vector<uint8_t> Tags(int32_t d) {
    std::vector<uint8_t> tags(100 * kDocTagSize);
    for (size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<uint8_t>(d * 31 + i % 251 + 1);
    return tags;
  }
  // refs in increasing document order.
  void Chain(const char* word, const std::vector<Ref>& refs) {
    ChainAppender a;
    a.Begin(0);
    for (const auto& [d, p, w] : refs) a.Add(d, p, w);
    ShortString key(word);
    // The number of references goes in as the count; a lookup returns one less, which is why the
    // tests expect 3 for four references.
    Vtree_Insert_Key(Db_Word_Tree(), a.Finish(), static_cast<int32_t>(refs.size()), key);
  }
  // The command works on the current folder, so the test steps into the index and back out again.
  void Run(const char* command) {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Zud_Function(command);
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void Open() {
    // Drops an error left by an earlier step, which the assertion below would take for a failed
    // open.
    Clear();
    Db_Set_Folder(test::WinPath(dir_));
    Db_Open(false, kShareReaders);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
  // The word's references, newest first, and its field.
  std::vector<Ref> Refs(const char* word, int32_t* field = nullptr, int32_t* data_out = nullptr) {
    int32_t data = 0, f = 0;
    Vtree_Find_Key(Db_Word_Tree(), word, data, f);
    // -99 stands for a word that was not found, apart from 0, which a word with one reference has.
    if (field) *field = Vtree_Found() ? f : -99;
    if (data_out) *data_out = data;
    std::vector<Ref> out;
    // A common word has no chain to read; its list stays empty while field and data are still
    // passed back.
    if (!Vtree_Found() || data == kChainCommonWord) return out;
    ChainReader r;
    r.Open(data);
    TReference ref;
    while (r.Next(ref)) out.emplace_back(ref.document, ref.paragraph, ref.word);
    return out;
  }
  std::vector<std::string> IndexBytes() const {
    std::vector<std::string> bytes;
    // The order matters to callers: entry 2 is the document table.
    for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC"}) bytes.push_back(test::ReadFile(dir_ + "/" + f));
    return bytes;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is not defined, so the names are sorted before they are compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
  int32_t created_ = 0;
  int32_t the_field_ = -1;
};

TEST_F(RebuildTest, RenumbersDocumentsWithTheirReferencesNamesAndTags) {
  Run("REBUILD");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Open();
  ASSERT_EQ(Db_Record_Count(), 4);
  // Indexed by new number, giving the old one; entry 0 is a filler because numbers start at 1.
  const int32_t old_of[] = {0, 1, 3, 4, 6};
  for (int32_t n = 1; n <= 4; ++n) {
    TDocumentRecord r;
    Db_Read_Doc_Record(r, n);
    const std::string name = "C:\\DOCS\\D" + std::to_string(old_of[n]) + ".TXT";
    EXPECT_EQ(r.Name().str(), name);
    EXPECT_EQ(r.Title().str(), "title " + std::to_string(old_of[n]));
    int32_t data = 0, field = 0;
    Vtree_Find_Key(Db_Name_Tree(), name, data, field);
    EXPECT_TRUE(Vtree_Found());
    EXPECT_EQ(data, n) << name;
    std::vector<uint8_t> tags;
    if (old_of[n] == 3 || old_of[n] == 6) {
      ASSERT_TRUE(Tag_Read_Chain(r.I32(TDocumentRecord::kTagHead), tags));
      EXPECT_EQ(tags, Tags(old_of[n])) << name;
    } else {
      // Also shows that the tag count kept in this field during the copy does not remain in the
      // record.
      EXPECT_EQ(r.I32(TDocumentRecord::kTagHead), 0);
    }
  }
  int32_t data = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), "C:\\DOCS\\D2.TXT", data, field);
  EXPECT_FALSE(Vtree_Found());

  // Documents carry their new numbers, while the paragraphs 6, 4, 3, 1 still show the old ones.
  EXPECT_EQ(Refs("ALPHA", &field), (std::vector<Ref>{{4, 6, 1}, {3, 4, 1}, {2, 3, 1}, {1, 1, 1}}));
  EXPECT_EQ(field, 3);
  // References to removed documents go; a word left with none goes too.
  EXPECT_EQ(Refs("MIXED", &field), (std::vector<Ref>{{2, 8, 8}}));
  EXPECT_EQ(field, 0);
  Refs("GONE", &field);
  EXPECT_EQ(field, -99);
  // Common words keep their data reference and field.
  Refs("THE", &field, &data);
  EXPECT_EQ(data, kChainCommonWord);
  EXPECT_EQ(field, the_field_);
  Db_Close();
}

TEST_F(RebuildTest, LongChainBecomesFullBlocksOldestMarked) {
  Run("REBUILD");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Open();
  int32_t field = 0, head = 0;
  const std::vector<Ref> refs = Refs("BIG", &field, &head);
  ASSERT_EQ(refs.size(), static_cast<size_t>(kBigRefs));
  EXPECT_EQ(field, kBigRefs - 1);
  // The other direction, old number to new, with 0 for the two removed documents.
  const int32_t new_of[] = {0, 1, 0, 2, 3, 0, 4};
  for (int i = 0; i < kBigRefs; ++i) {
    // Turns the position in the list back into the order of insertion: i = 0 gives j = 9999, which
    // is old document 6, now 4, at paragraph 100, word 99.
    const int j = kBigRefs - 1 - i;  // newest first
    const int32_t old = std::vector<int32_t>{1, 3, 4, 6}[j * 4 / kBigRefs];
    ASSERT_EQ(refs[static_cast<size_t>(i)], (Ref{new_of[old], 1 + j / 100, j % 100})) << i;
  }
  // Every block but the head is closed full; only the oldest lacks a link.
  std::vector<uint16_t> headers;
  for (int32_t b = head; b > 0;) {
    int16_t length = 0;
    const uint8_t* bytes = Blk_Read_Block(b, length);
    ASSERT_NE(bytes, nullptr);
    // A block starts with two bytes, low byte first, whose lower 15 bits are the length in
    // nibbles; the next four bytes are the number of the next older block.
    const uint16_t h = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    headers.push_back(h);
    if (h & kChainNoLink) break;
    b = static_cast<int32_t>(bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<uint32_t>(bytes[5]) << 24);
    // Stops the walk if damaged links run in a circle.
    ASSERT_LT(headers.size(), 100u);
  }
  ASSERT_GT(headers.size(), 2u);
  EXPECT_TRUE(headers.back() & kChainNoLink);
  // Starts at 1 to leave out the head, which holds whatever was left over and may be nearly empty.
  for (size_t i = 1; i < headers.size(); ++i) EXPECT_GE(headers[i] & 0x7FFF, kChainCloseNibbles - 12) << i;
  for (size_t i = 0; i + 1 < headers.size(); ++i) EXPECT_FALSE(headers[i] & kChainNoLink) << i;
  Db_Close();
}

TEST_F(RebuildTest, LeavesNoFreeSpaceAndKeepsTheHeader) {
  Open();
  // A copy, since the header read through Blk_Header belongs to the open index and is replaced by
  // the next one.
  const TIndexHeader before = Blk_Header();
  Db_Close();
  Run("OPTIMIZE");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Open();
  const TIndexHeader& h = Blk_Header();
  EXPECT_EQ(h.I32(TIndexHeader::kCreated), created_);
  for (int off : {TIndexHeader::kTotalWords, TIndexHeader::kIndexedWords})
    EXPECT_EQ(h.I32(off), before.I32(off)) << off;
  for (int off = TIndexHeader::kCharClass; off < TIndexHeader::kDocumentCount; ++off)
    EXPECT_EQ(h.bytes[off], before.bytes[off]) << off;
  for (int off = TIndexHeader::kTitleChecksum; off < TIndexHeader::kFreeTable; ++off)
    EXPECT_EQ(h.bytes[off], before.bytes[off]) << off;
  // This one must differ from before: six documents went in and four are left.
  EXPECT_EQ(h.I32(TIndexHeader::kDocumentCount), 4);
  EXPECT_EQ(h.bytes[TIndexHeader::kCommonWords], before.bytes[TIndexHeader::kCommonWords]);
  EXPECT_EQ(h.bytes[TIndexHeader::kUpdating], 0);
  // The free table runs to the end of the header; zeros throughout mean that no free block is
  // recorded.
  for (int off = TIndexHeader::kFreeTable; off < kIndexHeaderSize; ++off) ASSERT_EQ(h.bytes[off], 0) << off;
  Db_Close();
  EXPECT_TRUE(Sup_Verify_Index()) << Err_Text_String();
  // The work files are gone; no other file came.
  EXPECT_EQ(Files(), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
}

TEST_F(RebuildTest, TooLittleDiskSpaceChangesNothing) {
  const std::vector<std::string> before = IndexBytes();
  // Less than the fixed 16,384 bytes in the estimate, so the check fails whatever the size of the
  // index.
  Rbld_Set_Free_Space_For_Test(1000);
  Run("REBUILD");
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(std::string(Err_Text_String()).find("Rebuild not performed"), std::string::npos) << Err_Text_String();
  EXPECT_NE(std::string(Err_Text_String()).find("k free disk space required"), std::string::npos);
  EXPECT_EQ(IndexBytes(), before);
  // The space check comes before the work files are created, so none may be left.
  EXPECT_EQ(Files(), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
}

// A rebuild stopped after its files were complete is finished by the next
// open, whichever of them had been put in place; one stopped before leaves
// the old index and its leftovers go with the next rebuild.
TEST_F(RebuildTest, InterruptedInstallIsFinishedByTheNextOpen) {
  const std::string old_c = test::ReadFile(dir_ + "/KELM.IXC");
  const std::string copy = root_ + "/copy";
  // Keeps the index as it was before the rebuild, so that each round can start from the same
  // state.
  fs::copy(dir_, copy);
  Run("REBUILD");
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const std::vector<std::string> rebuilt = IndexBytes();
  // moved is the number of files already renamed. Of the eight combinations, the three with moved
  // above 0 and no marker are skipped, which leaves five.
  for (int moved = 0; moved <= 3; ++moved) {
    for (bool marker : {false, true}) {
      fs::remove_all(dir_);
      fs::copy(copy, dir_);
      const char* ext[] = {".IXA", ".IXB", ".IXC"};
      // Sets up the moment of interruption: with moved = 1, KELM.IXA is new, the other two KELM
      // files are old, and their replacements wait as KELMRB.IXB and KELMRB.IXC.
      for (int i = 0; i < 3; ++i)
        test::WriteFile(dir_ + (i < moved ? "/KELM" : "/KELMRB") + ext[i], rebuilt[static_cast<size_t>(i)]);
      if (marker) test::WriteFile(dir_ + "/KELMRB.RDY", "");
      if (moved > 0 && !marker) continue;  // renames come only after the marker
      Open();
      // Four records show the new index and six the old one, so the marker alone decides which is
      // opened.
      EXPECT_EQ(Db_Record_Count(), marker ? 4 : 6) << moved;
      Db_Close();
      EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXC"), marker ? rebuilt[2] : old_c);
      EXPECT_EQ(fs::exists(dir_ + "/KELMRB.RDY"), false);
      // Rebuilds whichever index the open left. Both must lead to the same document table, and
      // leftovers from the round without a marker must be gone.
      Run("REBUILD");
      ASSERT_FALSE(Err_Flag()) << Err_Text_String();
      EXPECT_EQ(Files(), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
      EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXC"), rebuilt[2]);
    }
  }
}

// A damaged chain stops the rebuild with the corruption reported; the old
// index stays as it was and nothing is left beside it.
TEST_F(RebuildTest, DamagedChainLeavesTheOldIndex) {
  Db_Set_Folder(test::WinPath(dir_));
  Db_Open(true, kShareUpdate);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  int32_t head = 0, field = 0;
  Vtree_Find_Key(Db_Word_Tree(), "ALPHA", head, field);
  Blk_Begin_Update();
  int16_t length = 0;
  ASSERT_NE(Blk_Read_Block(head, length), nullptr);
  uint8_t* bytes = Blk_Write_Block(head, length);
  ASSERT_NE(bytes, nullptr);
  // The two bytes read as 0x0FF0, a length of 4080 nibbles, for a chain of just four references.
  bytes[0] = 0xF0;  // more nibbles than the block holds
  bytes[1] = 0x0F;
  Blk_End_Update();
  Db_Close();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // Taken after the damage, so the comparison shows that the failed rebuild changed nothing
  // further.
  const std::vector<std::string> before = IndexBytes();
  Run("REBUILD");
  EXPECT_TRUE(Err_Flag());
  // Leaves out the first letter so that the match works with a capital or a small c.
  EXPECT_NE(std::string(Err_Text_String()).find("orrupt"), std::string::npos) << Err_Text_String();
  EXPECT_EQ(IndexBytes(), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
}

// A reader holding the old files: the rebuilt index is not put in place
// half way; the old one stays whole.
TEST_F(RebuildTest, IndexInUseStaysWhole) {
  const std::string before = test::ReadFile(dir_ + "/KELM.IXB");
  plat::File reader;
  // Held open during the whole command, so the file can't be replaced while it runs.
  ASSERT_EQ(reader.Open(test::WinPath(dir_) + "\\KELM.IXB", plat::FileOptionsFromMode(kShareReaders)), 0);
  Run("REBUILD");
  EXPECT_TRUE(Err_Flag());
  reader.Close();
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.IXB"), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"KELM.CFG", "KELM.CWD", "KELM.IXA", "KELM.IXB", "KELM.IXC"}));
  // The same command succeeds once the reader is gone, so the failed attempt left no lock or file
  // in the way.
  Clear();
  Run("REBUILD");
  EXPECT_FALSE(Err_Flag()) << Err_Text_String();
}

}  // namespace
}  // namespace kelm
