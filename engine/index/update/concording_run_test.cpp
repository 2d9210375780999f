/*
 * These tests concord small text files in a scratch folder and then check what the index holds.
 * The fixture writes a configuration and an empty database, runs the documents through one update
 * and closes the database again. A test therefore reopens it for reading before it looks at
 * records, word chains or checkpoints, and closes it at its end. The title rule is tested apart
 * from this, on single display lines with no database.
 */
#include "engine/index/update/concording_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run_internal.h"
#include "engine/index/database/database.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "platform/fs/drive_map.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(ConcordTitleTest, TitleRuleTable) {
  StateSet set;
  SetCurrentStateSet(&set);
  const std::string p = std::string("\x02\x10\x00\x02", 4);  // a line's prefix: mark, paragraph, margin, attribute
  // A sought text must open the line, case aside, with a space after it: "Subject: Hello" gives
  // "Hello", "Subject:Hello" nothing. With none sought, the line itself is the title, without
  // leading blanks or control bytes, cut to 150 characters. Markup goes in format 50 but stays in
  // format 2.
  struct Case {
    const char* contains;
    std::string line;
    uint8_t format;
    std::string title;
  } cases[] = {
      {"SUBJECT:", p + "Subject: Hello", 2, "Hello"},
      {"SUBJECT:", p + "Subject:Hello", 2, ""},
      {"SUBJECT:", p + "Re: Subject: Hello", 2, ""},
      {"SUBJECT:", p + "From: Ann", 2, ""},
      {"", p + "  First words here", 2, "First words here"},
      {"", p + "a\x01" "b", 2, "ab"},
      {"", p + "<b>Bold</b> text", 50, "Bold text"},
      {"", p + "<b>Bold</b> text", 2, "<b>Bold</b> text"},
      {"", p + "<META content\"", 2, "content"},
      {"", p + std::string(200, 'x'), 2, std::string(150, 'x')},
  };
  for (const Case& c : cases) {
    Cfg().title_contains = ShortString(c.contains);
    EXPECT_EQ(Idx_Title_From_Line(c.line, c.format).str(), c.title) << c.line;
  }
  // `set` lives on this stack frame, so it must stop being the current state before the test
  // returns.
  SetCurrentStateSet(nullptr);
}

class ConcordRunTest : public test::InstanceInFolderTest {
 protected:
  void SetUp() override {
    InstanceInFolderTest::SetUp();
    win_ = *plat::NativeToWin(dir_);
  }
  // False while the database module is not in the build (the test skips).
  bool Create(const std::string& cfg_extra = "") {
    // The configuration must be on disk before it is read, and read before the database is
    // created, so extra switches have to come in through `cfg_extra`.
    test::WriteFile(dir_ + "/KELM.CFG", "FORMATS ASCII HTML\r\n" + cfg_extra);
    Cfg_Read_File();
    Db_Create();
    // Looked at before the error flag is, so a build without the module skips the test instead of
    // failing it.
    if (Err_Text_String().find("not available in this build") != std::string::npos) return false;
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    return true;
  }
  std::string Doc(const std::string& name, const std::string& text) {
    test::WriteFile(dir_ + "/" + name, text);
    return win_ + "\\" + name;
  }
  // One run over the names; the numbers given.
  std::vector<int32_t> Run(const std::vector<std::string>& names) {
    std::vector<int32_t> out;
    Database_Open(win_, true);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    Idx_Start_Run();
    Blk_Begin_Update();
    for (const std::string& n : names) {
      TScanRecord q;
      q.SetName(n);
      q.SetFormat(2);
      out.push_back(Idx_Concord_File(q));
      EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    }
    // The run is closed while the database is still open, and errors are checked again because
    // closing can raise its own.
    Idx_Close_Run();
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    Database_Close();
    return out;
  }
  void OpenForReading() {
    Database_Open(win_, false);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
  TDocumentRecord Record(int32_t n) {
    TDocumentRecord r;
    Db_Read_Doc_Record(r, n);
    return r;
  }
  // Keys are given in upper case, as the index holds them. A word that is absent, or whose data is
  // no chain head, gives an empty list.
  std::vector<TReference> Refs(const std::string& key) {
    int32_t data = 0, field = 0;
    Vtree_Find_Key(Db_Word_Tree(), key, data, field);
    std::vector<TReference> out;
    if (!Vtree_Found() || data <= 0) return out;
    ChainReader reader;
    reader.Open(data);
    TReference ref;
    while (reader.Next(ref)) out.push_back(ref);
    return out;
  }
  // One distinct word a line, so the count of words before a line equals the count of lines before
  // it.
  static std::string Lines(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "w" + std::to_string(i) + "x\n";
    return t;
  }

  std::string win_;
};

TEST_F(ConcordRunTest, CheckpointsAreKeptFromSixtyLines) {
  if (!Create()) GTEST_SKIP() << "no database module";
  // A checkpoint falls on every 18th line from the first: 60 lines give 4, and 18 * 90 + 1 = 1621
  // lines give 91, one more than the chain's first block takes.
  const auto numbers = Run({Doc("a.txt", Lines(59)), Doc("b.txt", Lines(60)), Doc("c.txt", Lines(18 * 90 + 1)),
                            Doc("e.txt", "")});
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  OpenForReading();
  EXPECT_EQ(Record(1).Lines(), 59);
  EXPECT_EQ(Record(1).TagHead(), 0);
  const TDocumentRecord b = Record(2);
  EXPECT_EQ(b.Lines(), 60);
  std::vector<uint8_t> tags;
  ASSERT_TRUE(Tag_Read_Chain(b.TagHead(), tags));
  // Stops here on a wrong size, since the loop below copies four whole tags out of the buffer.
  ASSERT_EQ(tags.size(), 4 * TDocTag::kSize);
  // Lines 1, 19, 37 and 55, each with its own first word.
  for (int k = 0; k < 4; ++k) {
    TDocTag t;
    std::memcpy(t.bytes, tags.data() + k * TDocTag::kSize, TDocTag::kSize);
    EXPECT_FALSE(t.IsEndMark());
    EXPECT_EQ(t.U16(TDocTag::kW), 18 * k) << k;  // the words before the line's first token
  }
  tags.clear();
  ASSERT_TRUE(Tag_Read_Chain(Record(3).TagHead(), tags));
  EXPECT_EQ(tags.size(), 91 * TDocTag::kSize);
  int16_t len = 0;
  const uint8_t* first = Blk_Read_Block(Record(3).TagHead(), len);
  ASSERT_NE(first, nullptr);
  // The block starts with its tag count: 90 here, so the 91st tag lies in a further block.
  EXPECT_EQ(LoadLeI16(first), 90);
  // An empty document still gets a number and a complete record.
  const TDocumentRecord e = Record(4);
  EXPECT_EQ(e.WordsRead(), 0);
  EXPECT_EQ(e.Lines(), 0);
  EXPECT_EQ(e.TagHead(), 0);
  EXPECT_TRUE(e.Complete());
  Database_Close();
}

TEST_F(ConcordRunTest, ADocumentSpanningAMergeIsStoredTwiceAndCountedOnce) {
  if (!Create()) GTEST_SKIP() << "no database module";
  std::string text;
  for (int line = 0; line < 40; ++line) {
    for (int w = 0; w < 12; ++w) text += "w" + std::to_string(line * 12 + w) + "q ";
    text += "\n";
  }
  // Set before the run, so that the batch fills inside long.txt and a merge comes before its end.
  Idx_Set_Pool_Pages(2);  // a few hundred references fill the batch
  const auto numbers = Run({Doc("small.txt", "alpha beta"), Doc("long.txt", text), Doc("last.txt", "gamma")});
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
  OpenForReading();
  EXPECT_EQ(Blk_Header().I32(TIndexHeader::kDocumentCount), 3);
  // The words of the long document, 40 lines of 12, count once although its record was stored
  // twice.
  EXPECT_EQ(Blk_Header().I32(TIndexHeader::kTotalWords), 2 + 480 + 1);
  const TDocumentRecord r = Record(2);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.Lines(), 40);
  EXPECT_EQ(r.TagHead(), 0);  // the checkpoints stored at a merge went with the short document
  EXPECT_EQ(r.WordsRead(), 480);
  // Samples 13 words across the document. One reference each shows that the merge neither lost nor
  // doubled any, and word i + 1 that numbering ran on through it.
  for (int i = 0; i < 480; i += 37) {
    const auto refs = Refs("W" + std::to_string(i) + "Q");
    ASSERT_EQ(refs.size(), 1u) << i;
    EXPECT_EQ(refs[0].document, 2);
    EXPECT_EQ(refs[0].paragraph, 1);
    EXPECT_EQ(refs[0].word, i + 1);
  }
  EXPECT_EQ(Refs("GAMMA").size(), 1u);
  Database_Close();
}

TEST_F(ConcordRunTest, ASecondDocumentOfTheSameNameTakesItOver) {
  if (!Create()) GTEST_SKIP() << "no database module";
  const std::string a = Doc("a.txt", "one two");
  // Both copies get a number and count as documents. The clash is logged but raises no error,
  // which Run would have caught.
  EXPECT_EQ(Run({a, a}), (std::vector<int32_t>{1, 2}));
  EXPECT_NE(test::ReadFile(dir_ + "/KELM.LOG").find("CRITICAL ERROR: NON-UNIQUE " + a), std::string::npos);
  OpenForReading();
  int32_t data = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), a, data, field);
  EXPECT_TRUE(Vtree_Found());
  // The name key leads to the later record; removing document 1 must then leave the key alone, as
  // RemoveRecord does by comparing the owner.
  EXPECT_EQ(data, 2);
  EXPECT_EQ(Blk_Header().I32(TIndexHeader::kDocumentCount), 2);
  Database_Close();
}

TEST_F(ConcordRunTest, FileNameWordsTakeParagraphOne) {
  if (!Create("FileNameIndexing\r\n")) GTEST_SKIP() << "no database module";
  EXPECT_EQ(Run({Doc("report.txt", "text")}), (std::vector<int32_t>{1}));
  OpenForReading();
  const auto report = Refs("REPORT");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].paragraph, 1);
  const auto text = Refs("TEXT");
  ASSERT_EQ(text.size(), 1u);
  // The name's words take the first paragraph, so the text moves to the second and its word
  // numbers start again at 1.
  EXPECT_EQ(text[0].paragraph, 2);
  EXPECT_EQ(text[0].word, 1);
  Database_Close();
}

TEST_F(ConcordRunTest, TheHookMayChangeTheTitle) {
  if (!Create()) GTEST_SKIP() << "no database module";
  Idx_Set_Callback_Hook([](int32_t kind, void* record, unsigned char* title) {
    if (kind != 1 || !record) return;
    const char t[] = "Hooked";
    // The title is a length byte followed by its characters; the terminating zero is left out of
    // both, giving 6 for "Hooked".
    title[0] = sizeof t - 1;
    std::memcpy(title + 1, t, sizeof t - 1);
  });
  Run({Doc("a.txt", "first line\nsecond")});
  // Taken out again so that later runs do not call it.
  Idx_Set_Callback_Hook(nullptr);
  OpenForReading();
  EXPECT_EQ(Record(1).Title().str(), "Hooked");
  Database_Close();
}

}  // namespace
}  // namespace kelm
