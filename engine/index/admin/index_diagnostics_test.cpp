/*
 * Runs the SUPPORT commands against a small index built on disk and compares the message lines
 * they send with exact expected text. The fixture makes a fresh folder and index for each test,
 * and a window procedure records what the commands send. A test normally reads facts from the
 * closed index, patches its files if it wants damage, runs a command and then looks at the lines
 * and the error text. The order matters: facts must be read while the index is still sound, and
 * files are patched only while the database is closed. The expected totals are worked out from the
 * same constants that build the index, so a change to the fixture data carries through to many
 * tests.
 */
#include "engine/index/admin/index_diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/index/admin/admin_commands.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/store/index_header.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/index/update/vtree_word_tree.h"
#include "engine/instance/instances.h"
#include "platform/win/window.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// One message as received: kind is the first byte of the block, 'M' for a message line and 'S' for
// the status line, and text is the rest without its trailing blanks.
struct Sent {
  char kind;
  std::string text;
};

// Shared between the window procedure, which appends, and the fixture, which empties got before
// each command.
struct Recorder {
  std::vector<Sent> got;
  // Counts from 1 within one command, because got is cleared at its start; -1 never matches.
  int interrupt_at = -1;  // interrupt while handling this message
  char err[kErrorTextSize];
};

// The window's context pointer is the fixture's Recorder, and l carries the address of a block
// holding a kind byte followed by zero-terminated text. The text is copied, so nothing here
// depends on the block after the return.
plat::LRESULT RecordProc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  auto* r = static_cast<Recorder*>(ctx);
  const char* block = reinterpret_cast<const char*>(l);
  std::string text(block + 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();  // message lines are padded
  r->got.push_back({block[0], text});
  // The message is stored before the comparison, so interrupt_at = 4 interrupts while the fourth
  // message is being handled, and that message is still recorded.
  if (static_cast<int>(r->got.size()) == r->interrupt_at) Inst_Interrupt_Processing(r->err);
  return 0;
}

// One reference of the fixture.
struct Ref {
  const char* word;
  int32_t doc;
  uint16_t para, word_no;
};

// The fixture: three documents; CAT, SAT and MAT with a few references, DOG
// with enough to fill three chain blocks, 100 filler words so that the word
// tree has inner pages, and THE as a common word.
const Ref kRefs[] = {
    {"CAT", 1, 1, 1}, {"SAT", 1, 1, 2}, {"CAT", 2, 1, 3}, {"MAT", 2, 2, 7}, {"SAT", 3, 1, 1}, {"CAT", 3, 2, 5},
};
// At three value bits per nibble, word numbers up to 7 take one nibble, up to 63 two, up to 511
// three and the rest four. With one nibble each for document and paragraph, 1500 references need
// about 8400 nibbles, or 4200 bytes, which is too much for a single block.
constexpr int kDogRefs = 1500;
constexpr int kFillers = 100;
constexpr int32_t kDocs = 3;

// Owns the window, the temporary folder and the index in it. Because the working directory and the
// instance are global to the process, SetUp and TearDown must undo each other, or the next test
// would start in the wrong state.
class DiagnosticsTest : public ::testing::Test {
 public:
  // The window has to exist before the instance is set up, since the instance is given its handle,
  // and the folder must be current before the index is built. The last Clear gives each test an
  // empty error state.
  void SetUp() override {
    Inst_Reset_For_Testing();
    window_ = plat::CreateWindow(&RecordProc, &rec_);
    int16_t h = 0;
    Inst_Init_Instance(window_, "C:\\KELM", nullptr, &h, err_);
    ASSERT_EQ(h, 1);
    dir_ = test::MakeTempDir("diag");
    // The returned string is allocated by the library and is freed in TearDown, after it has
    // served to go back.
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Clear();
    BuildIndex();
    Clear();
  }
  // The database is closed before the folder is left and the window goes last, so a message sent
  // while closing still has a receiver.
  void TearDown() override {
    Clear();
    Db_Close();
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
    plat::DestroyWindow(window_);
  }
  // Flag and text are separate states: a diagnostic that recovers clears the flag but keeps the
  // text of the first error. Both must go, or an old text would show up in the next test of
  // Err_Text_String.
  void Clear() {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }

  // Writes the index in the order its parts depend on each other: common words, document records
  // with their tags, header totals, then the occurrences through a batch. It ends by closing the
  // database, so that the commands can open it themselves and the tests can patch the files.
  void BuildIndex() {
    Db_Create();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Db_Set_Folder("");
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    TVtreeHandle& words = Db_Word_Tree();
    // The common word takes two keys, the plain one and one with a leading byte of 1, which is why
    // key counts below add 2 for it. The escape ends before the T, so the first key is four
    // characters long.
    for (const char* k : {"\1THE", "THE"}) {
      ShortString key(k);
      Vtree_Insert_Key(words, kChainCommonWord, 1, key);
    }
    // Slot 0 is unused, as documents count from 1. The sums come to 102, 2 and 1502, together 1606
    // indexed words.
    int64_t indexed[kDocs + 1] = {};
    for (const Ref& r : kRefs) ++indexed[r.doc];
    indexed[3] += kDogRefs;
    indexed[1] += kFillers;
    int64_t total = 0;
    for (int32_t d = 1; d <= kDocs; ++d) {
      TDocumentRecord rec;
      rec.SetName(Name(d));
      rec.SetTitle("Title " + std::to_string(d));
      rec.SetTimeStamp(Dos_Pack({2001, 2, 3, 4, 5, 6}));
      rec.SetFirstDate(Dos_Pack({1999, 12, 31, 23, 59, 58}));
      rec.SetDateConfirmed(Dos_Pack({2020, 1, 1, 0, 0, 0}));
      // Ten more words read than indexed keeps the two counts apart, so a command that mixed them
      // up would fail. The totals are 1636 and 1606.
      rec.SetWordsRead(static_cast<int32_t>(indexed[d] + 10));
      rec.SetIndexedWords(static_cast<int32_t>(indexed[d]));
      rec.SetComplete(d != 2);  // document 2 is partial
      rec.SetLines(d == 3 ? 80 : 5);
      // Gives 1000, 2000 and 3000 bytes, the 6,000 that STATS must show.
      rec.SetBytes(1000 * d);
      rec.SetOptions(0x12AB);
      // Only document 3 has tags. Their fields differ from each other and between the two tags, so
      // that LIST DETAIL shows a wrong offset as a wrong value.
      if (d == 3) {
        uint8_t tags[2 * kDocTagSize] = {};
        for (int i = 0; i < 2; ++i) {
          uint8_t* t = tags + i * kDocTagSize;
          StoreLe32(t, 0x100 * (i + 1));      // RBA
          StoreLe32(t + 4, 0xABCDEF01);       // AUX
          StoreLe32(t + 8, 7);                // AUX2
          StoreLe16(t + 12, 1 + 18 * i);      // W
          StoreLe16(t + 14, 2 + i);           // P
          t[16] = i == 0 ? 1 : 0;             // NewP
          t[17] = 'A';                        // ICH
          StoreLe16(t + 18, 1);               // Page
          t[20] = 3, t[21] = 2, t[22] = 9;    // LM VID WB
        }
        int32_t tag_head = 0;
        // Fills in tag_head, so the chain must be stored before the record that carries its number
        // is written.
        Tag_Store_Chain(tag_head, tags, 2);
        rec.SetTagHead(tag_head);
      }
      total += indexed[d] + 10;
      Db_Write_Doc_Record(rec, d);
      ShortString name(Name(d));
      // The name tree maps each name to its document number; CHECK compares these keys with the
      // names in the records.
      Vtree_Insert_Key(Db_Name_Tree(), d, 1, name);
    }
    // The header counts are set by hand here. CHECK prints them as the saved figures beside what
    // it counts itself, so they must agree with the records and references of this fixture.
    TIndexHeader& hd = Blk_Header();
    hd.SetI32(TIndexHeader::kDocumentCount, kDocs);
    hd.SetI32(TIndexHeader::kTotalWords, total);
    hd.SetI32(TIndexHeader::kIndexedWords, indexed[1] + indexed[2] + indexed[3]);
    // One common word, although it has two keys in the tree.
    hd.SetI16(TIndexHeader::kCommonWords, 1);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();

    VtreeWordTree tree(words);
    IndexBatch batch(tree);
    ASSERT_TRUE(batch.Start(dir_ + "/"));
    for (const Ref& r : kRefs) batch.Add_Occurrence(r.word, r.doc, r.para, r.word_no);
    // All fillers go to document 1 with word numbers 0 to 99; this is the kFillers added to
    // indexed[1] above.
    for (int i = 0; i < kFillers; ++i) batch.Add_Occurrence(Filler(i), 1, 3, static_cast<uint16_t>(i));
    // Writing a run here splits the input in two: DOG's references come after it, so Flush has
    // earlier output to combine with them.
    batch.Write_Run();
    for (int i = 1; i <= kDogRefs; ++i) batch.Add_Occurrence("DOG", 3, 3, static_cast<uint16_t>(i));
    batch.Flush(false);
    batch.Erase_Work_Files();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Db_Close();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }

  static int32_t Dos_Pack(TDosDateTime t) { return Dos_Pack_Time(t); }
  static std::string Name(int32_t d) { return "C:\\DOCS\\D" + std::to_string(d) + ".TXT"; }
  // Always four characters for the numbers used, such as W007 for 7, which the key length sums in
  // the STATS test rely on.
  static std::string Filler(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "W%03d", i);
    return b;
  }

  // Runs a command and returns its message lines after the status line and
  // the empty line that follows it (kept in status_).
  // Sup_Verify_Index on the index: "" when it found nothing and sent no
  // line; otherwise what went wrong (the error is left to read).
  std::string Verified() {
    rec_.got.clear();
    Clear();
    Db_Set_Folder("");
    const bool sound = Sup_Verify_Index();
    // Lines are looked at before the result, because the silent check must not print even when it
    // finds damage.
    if (!rec_.got.empty() && rec_.got[0].kind == 'M') return "a line: " + rec_.got[0].text;
    // A check that says the index is sound but leaves the error flag set counts as a failure of
    // its own.
    return sound ? (Err_Flag() ? "sound with an error" : "") : "unsound";
  }
  std::vector<std::string> Run(const std::string& command) {
    rec_.got.clear();
    Clear();
    // The command goes through the same entry as a typed one, so parsing, opening, output and
    // closing are all covered.
    Zud_Function(command);
    std::vector<std::string> lines;
    status_.clear();
    size_t i = 0;
    // The heading is split off only when a status message and an empty line come first. Commands
    // such as LIST send no status, and then each message stays in the result.
    if (rec_.got.size() >= 2 && rec_.got[0].kind == 'S' && rec_.got[1].text.empty()) {
      status_ = rec_.got[0].text;
      i = 2;
    }
    // A message of another kind keeps its letter in front, for example S:text, so it cannot pass
    // for an ordinary line.
    for (; i < rec_.got.size(); ++i)
      lines.push_back(rec_.got[i].kind == 'M' ? rec_.got[i].text : std::string(1, rec_.got[i].kind) + ":" + rec_.got[i].text);
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  static bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

  // Facts of the built index, read with the index open.
  struct Facts {
    // Block numbers and counts are read from the built index rather than written into the tests,
    // since they depend on how the store hands out blocks.
    int32_t head_cat = 0, head_dog = 0, root1 = 0, root2 = 0, highest = 0;
    int32_t key_count1 = 0, key_count2 = 0, change1 = 0, change2 = 0;
    int32_t tag_head = 0;
  };
  // Needs a sound index, so call it before any patch. It closes the database again and clears the
  // error state, leaving the files free to be changed.
  Facts Read_Facts() {
    Facts f;
    Db_Set_Folder("");
    Db_Open(false, kShareReaders);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    int32_t field = 0;
    Vtree_Find_Key(Db_Word_Tree(), "CAT", f.head_cat, field);
    Vtree_Find_Key(Db_Word_Tree(), "DOG", f.head_dog, field);
    f.root1 = Blk_Get_Tree_Root(1);
    f.root2 = Blk_Get_Tree_Root(2);
    f.key_count1 = Blk_Get_Key_Count(1);
    f.key_count2 = Blk_Get_Key_Count(2);
    f.change1 = Blk_Get_Tree_Change(1);
    f.change2 = Blk_Get_Tree_Change(2);
    // The address file has 6 bytes per entry and entry 0 is not a block: 606 bytes are 101
    // entries, with 100 as the highest block.
    f.highest = static_cast<int32_t>(Blk_File_Size('A') / 6 - 1);
    TDocumentRecord rec;
    // Document 3 is the one with a tag chain.
    Db_Read_Doc_Record(rec, 3);
    f.tag_head = rec.TagHead();
    Db_Close();
    Clear();
    return f;
  }

  // Raw file access for the corruption cases.
  std::string Path(const char* name) { return dir_ + "/" + name; }
  // Takes the entry straight from the file, 6 bytes at 6 * n, so the store is not involved. The
  // address in it counts 6-byte units, and the tests multiply it by 6 to get a file position.
  TBlockAddress Entry(int32_t n) {
    std::string a = test::ReadFile(Path("KELM.IXA"));
    return TBlockAddress::Decode(reinterpret_cast<const uint8_t*>(a.data()) + 6 * n);
  }
  void Patch(const char* file, int64_t pos, const std::string& bytes) {
    // Opening for both input and output keeps the contents; output alone would cut the file to
    // nothing. Writing past the end makes the file longer, which the looping free list uses.
    std::fstream f(Path(file), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp(pos);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The position must lie inside the file, since substr throws beyond its end; a shorter rest is
  // returned as it is.
  std::string Read(const char* file, int64_t pos, size_t n) { return test::ReadFile(Path(file)).substr(pos, n); }
  static std::string I32(int32_t v) {
    std::string s(4, '\0');
    StoreLe32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
  }
  // Low byte first, as on disk: 0x8002 becomes the bytes 02 80.
  static std::string I16(int32_t v) {
    std::string s(2, '\0');
    StoreLe16(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
  }

  Recorder rec_;
  std::string status_;
  plat::HWND window_ = 0;
  char err_[kErrorTextSize];
  std::string dir_;
  char* old_ = nullptr;
};

// Builds a result line of CHECK: each figure right-aligned in 18 columns, then the verdict from
// comparing them. With 5 saved and 3 counted the line ends in FAILED. The size test in the lambda
// keeps the unsigned subtraction from wrapping on a longer figure.
std::string ResultLine(const std::string& label, int64_t saved, int64_t counted) {
  auto right = [](std::string s) { return std::string(s.size() < 18 ? 18 - s.size() : 0, ' ') + s; };
  return label + right(std::to_string(saved)) + right(std::to_string(counted)) +
         (saved == counted ? "        OK" : "        FAILED");
}

TEST_F(DiagnosticsTest, CheckOfASoundIndexPrintsOnlyOkLines) {
  EXPECT_EQ(Verified(), "");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  const Facts f = Read_Facts();
  // The lower-case command also shows that case does not matter.
  const auto lines = Run("support check");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  // 6 + 1500 + 100 = 1606 references.
  const int64_t refs = 6 + kDogRefs + kFillers;
  // Two keys for THE, one each for CAT, SAT, MAT and DOG, and 100 fillers make 106.
  const int64_t keys = 2 + 4 + kFillers;
  std::vector<std::string> want = {
      ResultLine("  Common words      ", 1, 1),
      ResultLine("  Documents         ", 3, 3),
      "  Partial Documents " + std::string(17, ' ') + "1",
      ResultLine("  Total Words       ", refs + 30, refs + 30),
      ResultLine("  Indexed Words     ", refs, refs),
      ResultLine("  Document Index    ", 3, 3),
      ResultLine("  Word Population   ", keys, keys),
      ResultLine("  File Population   ", 3, 3),
      ResultLine("  References        ", refs, refs),
      "",
      "Checking block integrity...",
      "Done used space",
      "Done free space",
      "ReDone used space",
      "ReDone free space",
      "",
      "  End of Check - All linkages OK.",
  };
  // The headings sit in the status line at columns 3, 34, 50 and 64.
  ASSERT_GE(status_.size(), 69u);
  // Column 3 of the screen is index 2 of the string, and likewise for the others.
  EXPECT_EQ(status_.substr(2, 9), "Parameter");
  EXPECT_EQ(status_.substr(33, 5), "Saved");
  EXPECT_EQ(status_.substr(49, 7), "Counted");
  EXPECT_EQ(status_.substr(63, 6), "Status");
  EXPECT_EQ(lines, want) << Joined(lines);
  EXPECT_GT(f.key_count1, 60);  // the word tree has inner pages
}

TEST_F(DiagnosticsTest, CheckOfANewEmptyIndex) {
  const std::string empty = test::MakeTempDir("empty");
  // Only this test leaves the fixture's folder; TearDown goes back to the saved one from here just
  // as well.
  ASSERT_EQ(chdir(empty.c_str()), 0);
  Db_Create();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const auto lines = Run("SUPPORT CHECK");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  EXPECT_FALSE(Has(lines, "DATABASE FAILS INTEGRITY CHECK")) << Joined(lines);
  EXPECT_TRUE(Has(lines, ResultLine("  Word Population   ", 0, 0))) << Joined(lines);
  EXPECT_EQ(lines.back(), "  End of Check - All linkages OK.");
  // With no records the listing is just its closing lines; LIST sends no status message, so the
  // empty line is its own.
  EXPECT_EQ(Run("SUPPORT LIST"), (std::vector<std::string>{"", "   End of Dump"}));
}

TEST_F(DiagnosticsTest, CheckLiteStopsAfterThePopulations) {
  const auto lines = Run("SUPPORT CHECK LITE");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  ASSERT_GE(lines.size(), 3u);
  // Counted from the end, so the test holds whatever lines come earlier.
  EXPECT_EQ(lines[lines.size() - 3], ResultLine("  File Population   ", 3, 3));
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "  End of Check - All linkages OK.");
  EXPECT_FALSE(HasPrefix(lines, "  References"));
  EXPECT_FALSE(Has(lines, "Checking block integrity..."));
}

// Each case damages the built index on disk; CHECK reports the damage,
// still ends with its last line, and the call fails with 2029.
struct Damage {
  const char* name;
  // Runs on the closed files after the facts were read, and gets the fixture so that it can use
  // Entry, Patch and Read.
  std::function<void(DiagnosticsTest&, const DiagnosticsTest::Facts&)> patch;
  // Each prefix must begin at least one of CHECK's lines; block numbers and counts that vary are
  // left off.
  std::vector<std::string> expect_prefixes;
};

// The parameter is an index into Cases(), so a failing test is found by its position in the list
// and SCOPED_TRACE adds the name.
class DiagnosticsDamageTest : public DiagnosticsTest, public ::testing::WithParamInterface<int> {
 public:
  using DiagnosticsTest::Entry;
  using DiagnosticsTest::Patch;
  using DiagnosticsTest::Read;
  // Builds the list without touching an index; the patches run only when a test calls them. That
  // is why it can also be used to size the suite.
  static std::vector<Damage> Cases();
};

std::vector<Damage> DiagnosticsDamageTest::Cases() {
  using T = DiagnosticsTest;
  return {
      {"garbage over a chain block",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.head_cat);
         // Bytes of FF give a header with the top bit set and a count of 32767 nibbles, far more
         // than the 7-byte block holds.
         t.Patch("KELM.IXB", int64_t{e.address} * 6, std::string(static_cast<size_t>(e.length), '\xFF'));
       },
       {"Word CAT Block "}},
      {"chain block with a short count",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.head_cat);
         // The top bit marks a block without a link and the rest is the count. CAT's 9 nibbles
         // become 2, fewer than the three a triple needs at least, while the tree still says 3
         // occurrences.
         t.Patch("KELM.IXB", int64_t{e.address} * 6, T::I16(0x8002));
       },
       {"Word CAT Block ", "Word CAT Saved occs=3 Counted occs="}},
      {"free list that points into a block",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.head_cat);
         // Picks the free list for blocks of CAT's size: 7 bytes round up to 12, which is class 2,
         // hence the size=12 in the expected line.
         const int k = Blk_Round_Size(e.length) / 6;
         // A list head is the address in 6-byte units followed by the number of spaces. This one
         // offers CAT's own block as free space.
         t.Patch("KELM.IXB", TIndexHeader::FreeHeadOffset(k), T::I32(e.address) + T::I32(1));
       },
       {"Block size=12 rba="}},
      {"free list that leaves the file",
       [](T& t, const Facts&) { t.Patch("KELM.IXB", TIndexHeader::FreeHeadOffset(5), T::I32(0x7FFFFF00) + T::I32(1)); },
       {"Block size=30 rba=" + std::to_string(int64_t{0x7FFFFF00} * 6) + " lies outside KELM.IXB"}},
      {"free list that loops",
       [](T& t, const Facts&) {
         // A space of 12 bytes past the blocks whose link names itself.
         const int64_t end = static_cast<int64_t>(test::ReadFile(t.Path("KELM.IXB")).size());
         // Rounds the end of the file up to a whole unit: 1000 bytes give unit 167, at byte 1002,
         // clear of the existing blocks.
         const int64_t unit = (end + 5) / 6;
         // 4 + 2 + 6 bytes make one space of 12, whose link is its own address.
         t.Patch("KELM.IXB", unit * 6, T::I32(static_cast<int32_t>(unit)) + T::I16(0x1234) + std::string(6, '\0'));
         // Class 2 is the list of 12-byte spaces; its head now leads to the looping one.
         t.Patch("KELM.IXB", TIndexHeader::FreeHeadOffset(2), T::I32(static_cast<int32_t>(unit)) + T::I32(1));
       },
       {"Block size=12 rba=", "Block size=12 rba="}},
      {"tree page pointing out of range",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.root1);
         // The four bytes at offset 2 of the root page hold a page number. This one is positive
         // but beyond the highest block, the next case goes below 1.
         t.Patch("KELM.IXB", int64_t{e.address} * 6 + 2, T::I32(f.highest + 1000));
       },
       {"Vtree #1 is damaged: ", "  Word Population   "}},
      {"tree page pointing below 1",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.root1);
         t.Patch("KELM.IXB", int64_t{e.address} * 6 + 2, T::I32(-7));
       },
       {"Vtree #1 is damaged: "}},
      {"chain that loops",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.head_dog);
         // Makes sure the head block has a link, shown by a clear top bit; otherwise the patch
         // below would overwrite nibbles instead. The failed assertion leaves only the lambda, but
         // the test is marked as failed.
         ASSERT_EQ(LoadLe16(reinterpret_cast<const uint8_t*>(t.Read("KELM.IXB", e.address * 6, 2).data())) & 0x8000, 0);
         // The link sits right after the 2-byte header, so DOG's first block now names itself as
         // the next one.
         t.Patch("KELM.IXB", int64_t{e.address} * 6 + 2, T::I32(f.head_dog));
       },
       {"Word DOG Block " + std::string("")}},
      {"two entries for one space",
       [](T& t, const Facts& f) {
         const TBlockAddress e = t.Entry(f.head_cat);
         // Starts from the name tree root's own entry and changes just address and length, so any
         // other bits it holds stay as they were. Two block numbers then claim the same bytes.
         TBlockAddress other = t.Entry(f.root2);
         other.address = e.address;
         other.length = e.length;
         std::string raw(6, '\0');
         other.Encode(reinterpret_cast<uint8_t*>(raw.data()));
         t.Patch("KELM.IXA", int64_t{f.root2} * 6, raw);
       },
       {"Block "}},
      {"entry outside the file",
       [](T& t, const Facts& f) { t.Patch("KELM.IXA", int64_t{f.root2} * 6, T::I32(0x40000000)); },
       {"Block " + std::string("")}},
  };
}

// Facts first, then the patch, then CHECK, and last the other commands. CHECK must report the
// damage, go on to its closing line and leave the error text; the rest need only return.
TEST_P(DiagnosticsDamageTest, CheckReportsTheDamageAndGoesOn) {
  const Damage d = Cases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(d.name);
  const Facts f = Read_Facts();
  d.patch(*this, f);
  const auto lines = Run("SUPPORT CHECK");
  // A check that found damage never ends saying the linkages are sound.
  EXPECT_EQ(lines.back(), "  End of Check - Linkage errors found: REINDEX rebuilds the index.") << Joined(lines);
  EXPECT_FALSE(Has(lines, "  End of Check - All linkages OK.")) << Joined(lines);
  for (const auto& p : d.expect_prefixes) EXPECT_TRUE(HasPrefix(lines, p)) << p << "\n" << Joined(lines);
  EXPECT_TRUE(Has(lines, "DATABASE FAILS INTEGRITY CHECK")) << Joined(lines);
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
  // The silent check before an update (its map in 6-byte units) finds it too.
  EXPECT_EQ(Verified(), "unsound");
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
  EXPECT_NE(Err_Text_String().find("REINDEX rebuilds it"), std::string::npos) << Err_Text_String();
  // The other commands meet the same damage without ending the process.
  for (const char* c : {"SUPPORT DUMP CAT", "SUPPORT DUMP DOG", "SUPPORT HEADERS", "SUPPORT LIST DETAIL",
                        "SUPPORT STATS", "SUPPORT SHOWFREE", "SUPPORT CHECK LITE"})
    Run(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagnosticsDamageTest,
                         ::testing::Range(0, static_cast<int>(DiagnosticsDamageTest::Cases().size())));

// The check before an update walks the chains in the order of their head
// blocks, yet names the failure that the walk in key order meets first.
TEST_F(DiagnosticsTest, TheCheckBeforeAnUpdateNamesTheFirstDamagedWordInKeyOrder) {
  const Facts f = Read_Facts();
  // The two patches must hit different blocks for the order to mean anything.
  ASSERT_NE(f.head_cat, f.head_dog);
  const int64_t cat = int64_t{Entry(f.head_cat).address} * 6, dog = int64_t{Entry(f.head_dog).address} * 6;
  // Keeps the two header bytes so that CAT can be repaired in the second half.
  const std::string cat_bytes = Read("KELM.IXB", cat, 2);
  Patch("KELM.IXB", cat, I16(0x8002));
  // Both chains are now damaged the same way, so only the order of the words decides which one is
  // named.
  Patch("KELM.IXB", dog, I16(0x8002));
  EXPECT_EQ(Verified(), "unsound");
  EXPECT_NE(Err_Text_String().find("Word CAT Block " + std::to_string(f.head_cat)), std::string::npos)
      << Err_Text_String();
  // With CAT sound again, DOG's is the first.
  Patch("KELM.IXB", cat, cat_bytes);
  EXPECT_EQ(Verified(), "unsound");
  EXPECT_NE(Err_Text_String().find("Word DOG Block " + std::to_string(f.head_dog)), std::string::npos)
      << Err_Text_String();
}

// The names of the records (read a run at a time) against the name tree.
TEST_F(DiagnosticsTest, CheckNamesARecordWhoseNameIsNotTheNameTrees) {
  // Position kName lies in the first record. The name starts with its length byte, so + 2 is the
  // colon of C:, and the record reads CQ\DOCS\D1.TXT while the tree keeps the old name.
  Patch("KELM.IXC", TDocumentRecord::kName + 2, "Q");
  const auto lines = Run("SUPPORT CHECK");
  EXPECT_TRUE(Has(lines, "Error: Vtree records name as C:\\DOCS\\D1.TXT")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "       But IXC records as    CQ\\DOCS\\D1.TXT")) << Joined(lines);
  EXPECT_EQ(lines.back(), "  End of Check - Linkage errors found: REINDEX rebuilds the index.") << Joined(lines);
  EXPECT_EQ(Verified(), "unsound");
}

TEST_F(DiagnosticsTest, CheckReportsHeaderCountsThatDisagree) {
  // Only the header changes: it claims 5 documents against 3 records and 2 common words against 1,
  // and no chain is touched.
  Patch("KELM.IXB", TIndexHeader::kDocumentCount, I32(5));
  Patch("KELM.IXB", TIndexHeader::kCommonWords, I16(2));
  const auto lines = Run("SUPPORT CHECK LITE");
  EXPECT_TRUE(Has(lines, ResultLine("  Documents         ", 5, 3))) << Joined(lines);
  EXPECT_TRUE(Has(lines, ResultLine("  Common words      ", 2, 1))) << Joined(lines);
  // Only the common words line is followed by the failure line.
  int fails = 0;
  // The comparison adds 1 for each equal line.
  for (const auto& l : lines) fails += l == "DATABASE FAILS INTEGRITY CHECK";
  EXPECT_EQ(fails, 1) << Joined(lines);
}

TEST_F(DiagnosticsTest, AnInterruptEndsTheCheck) {
  // Messages 1 and 2 are the status line and its empty line, which Run takes off, so two result
  // lines remain.
  rec_.interrupt_at = 4;
  const auto lines = Run("SUPPORT CHECK");
  EXPECT_EQ(lines.size(), 2u) << Joined(lines);  // the status line, its empty line, two results
  EXPECT_NE(Err_Text_String().find("Processing Interrupted"), std::string::npos) << Err_Text_String();
  // Switched off before the second command, which would otherwise be interrupted at its own fourth
  // message.
  rec_.interrupt_at = -1;
  EXPECT_EQ(Run("SUPPORT CHECK LITE").back(), "  End of Check - All linkages OK.");  // closed cleanly
}

TEST_F(DiagnosticsTest, DumpShowsEveryTripleOfAChain) {
  const Facts f = Read_Facts();
  // Typed in lower case, yet the word found and shown is CAT.
  const auto lines = Run("SUPPORT DUMP cat");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  // Nibbles, newest first: X=3 P=2 W=5 | X=1 P=1 W=3 | X=1 P=1 W=1, one nibble each.
  const std::vector<std::string> want = {
      "Word = CAT total occs = 3",
      "",
      "Block= " + std::to_string(f.head_cat) + "  Nybbles= 9  profile= Short",  // (trailing blank trimmed)
      "1:  3:2:5", "         Start=9   End=6",
      "2:  2:1:3", "         Start=6   End=3",
      "3:  1:1:1", "         Start=3   End=0",
      "",
      "End of Dump",
  };
  // The literal is split because a hex escape takes in each hex digit that follows, and the D of
  // Dump is one.
  EXPECT_EQ(status_, "\x01" "Dump of Word CAT");
  EXPECT_EQ(lines, want) << Joined(lines);
}

TEST_F(DiagnosticsTest, DumpOfALongChainCrossesItsBlocks) {
  const auto lines = Run("SUPPORT DUMP DOG");
  int blocks = 0, longs = 0, triples = 0, exceptions = 0;
  for (const auto& l : lines) {
    // The comma keeps both counts under the one condition, so a linked block is counted only when
    // its line is a block line.
    if (l.rfind("Block= ", 0) == 0) ++blocks, longs += l.find("profile= Long") != std::string::npos;
    // All of DOG's references are in document 3, paragraph 3, so this text marks one triple.
    if (l.find(":  3:3:") != std::string::npos) ++triples;
    if (l == "         **SORT EXCEPTION**") ++exceptions;
  }
  EXPECT_GE(blocks, 2);
  EXPECT_EQ(longs, blocks - 1);  // only the oldest block has no link
  // A triple lost or read twice at a block border would change this number.
  EXPECT_EQ(triples, kDogRefs);
  EXPECT_EQ(exceptions, 0);
  // The newest reference comes first: word 1500 opens the dump and word 1 closes it. Reaching 1
  // with document 3 throughout also shows that the document number carries over between blocks.
  EXPECT_TRUE(Has(lines, "1:  3:3:1500"));
  EXPECT_TRUE(Has(lines, std::to_string(kDogRefs) + ":  3:3:1"));

  const auto summary = Run("SUPPORT DUMP DOG SUMMARY");
  // Summary keeps the block lines and drops the triples.
  EXPECT_FALSE(HasPrefix(summary, "1:  "));
  EXPECT_TRUE(HasPrefix(summary, "Block= "));
}

TEST_F(DiagnosticsTest, DumpOfAnAbsentOrCommonWord) {
  struct Case {
    const char* command;
    std::vector<std::string> tail;
  } cases[] = {
      {"SUPPORT DUMP NOSUCH", {"No words found", "End of Dump"}},
      {"SUPPORT DUMP THE", {"Common", "End of Dump"}},
  };
  for (const auto& c : cases) {
    const auto lines = Run(c.command);
    // Needed before end() - 2, which would be invalid on a shorter list.
    ASSERT_GE(lines.size(), 2u) << c.command;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.tail) << c.command;
  }
}

TEST_F(DiagnosticsTest, ListShowsEveryRecordAndItsTags) {
  const Facts f = Read_Facts();
  // DETAIL adds the tag lines; the list below is the complete output, so an extra or missing line
  // fails too.
  const auto lines = Run("SUPPORT LIST DETAIL");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  const std::string pad(13, ' ');
  const std::vector<std::string> want = {
      "Doc: 000001   File: C:\\DOCS\\D1.TXT",
      pad + "Title: Title 1",
      pad + "Time Stamp: 2001/02/03 04:05:06",
      pad + "First Date in Doc: 1999/12/31 23:59:58",
      pad + "Date existance last confirmed: 2020/01/01 00:00:00",
      pad + "Lines=5  TagHead=0  Words=" + std::to_string(2 + kFillers + 10) + "   Indexed=" +
          std::to_string(2 + kFillers),
      pad + "Bytes=1000  Options=12AB",
      "",
      "Doc: 000002   File: C:\\DOCS\\D2.TXT",
      pad + "Title: Title 2",
      pad + "Time Stamp: 2001/02/03 04:05:06",
      pad + "First Date in Doc: 1999/12/31 23:59:58",
      pad + "Date existance last confirmed: 2020/01/01 00:00:00",
      pad + "Lines=5  TagHead=0  Words=  Partial   Indexed=",  // trailing blanks trimmed by the recorder
      pad + "Bytes=2000  Options=12AB",
      "",
      "Doc: 000003   File: C:\\DOCS\\D3.TXT",
      pad + "Title: Title 3",
      pad + "Time Stamp: 2001/02/03 04:05:06",
      pad + "First Date in Doc: 1999/12/31 23:59:58",
      pad + "Date existance last confirmed: 2020/01/01 00:00:00",
      pad + "Lines=80  TagHead=" + std::to_string(f.tag_head) + "  Words=" + std::to_string(2 + kDogRefs + 10) +
          "   Indexed=" + std::to_string(2 + kDogRefs),
      pad + "Bytes=3000  Options=12AB",
      "                TAGBLOCK = " + std::to_string(f.tag_head) + " Entries=2 NextBlk=0",
      "              1 Tag:  P=2 W=1 ICH=65 RBA=00000100 AUX=ABCDEF01 AUX2=00000007 NewP=TRUE Page=1 LM=3 VID=2 WB=9",
      "              2 Tag:  P=3 W=19 ICH=65 RBA=00000200 AUX=ABCDEF01 AUX2=00000007 NewP=FALSE Page=1 LM=3 VID=2 WB=9",
      "",
      "",
      "   End of Dump",
  };
  EXPECT_EQ(lines, want) << Joined(lines);

  const auto plain = Run("SUPPORT LIST");
  // Without DETAIL the block line of the tags stays and the single tags go.
  EXPECT_FALSE(HasPrefix(plain, "              1 Tag:"));
  EXPECT_TRUE(Has(plain, "                TAGBLOCK = " + std::to_string(f.tag_head) + " Entries=2 NextBlk=0"));
}

TEST_F(DiagnosticsTest, BlockCommandsHeadersFreeListsRootsAndStats) {
  const Facts f = Read_Facts();
  const TBlockAddress cat = Entry(f.head_cat);
  const std::string cat_bytes = Read("KELM.IXB", int64_t{cat.address} * 6, static_cast<size_t>(cat.length));
  std::string hex;
  // Taken as unsigned char so that a byte such as FF prints as FF and not as a negative number.
  for (unsigned char c : cat_bytes) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", c);
    hex += b;
  }
  // Free-space table from the header on disk.
  const std::string header = Read("KELM.IXB", 0, kIndexHeaderSize);
  std::vector<std::string> free_lines;
  int64_t total = 0;
  // Works out the table of SHOWFREE from the raw header: class i holds spaces of i * 6 bytes, so 3
  // spaces in class 2 are 36 bytes. Reading the file directly keeps the expected text independent
  // of the store.
  for (int i = 1; i <= kBlkClassCount; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(header.data()) + TIndexHeader::FreeHeadOffset(i);
    char b[96];
    std::snprintf(b, sizeof b, "Size %d head=%08X count=%d bytes=%lld", i * 6, static_cast<uint32_t>(LoadLeI32(p)),
                  LoadLeI32(p + 4), static_cast<long long>(int64_t{i} * LoadLeI32(p + 4) * 6));
    total += int64_t{i} * LoadLeI32(p + 4) * 6;
    free_lines.push_back(b);
  }
  free_lines.push_back("Total bytes " + std::to_string(total));
  EXPECT_GT(total, 0);  // the merges freed space

  struct Case {
    std::string command;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"SUPPORT BLOCK " + std::to_string(f.head_cat),
       {"Block " + std::to_string(f.head_cat), "Actual RBA=" + std::to_string(cat.address),
        "Size=" + std::to_string(cat.length), "Data= " + hex + "..."}},
      {"SUPPORT SAVEBLOCK " + std::to_string(f.head_cat),
       {"Block " + std::to_string(f.head_cat), "Actual RBA=" + std::to_string(cat.address),
        "Size=" + std::to_string(cat.length), "Written to KELMBLK" + std::to_string(f.head_cat) + ".DMP"}},
      {"SUPPORT SHOWFREE", free_lines},
      {"SUPPORT SHOWROOTS",
       {"Vtree #1 occs=" + std::to_string(f.key_count1) + " root=" + std::to_string(f.root1) +
            " splits=" + std::to_string(f.change1),
        "Vtree #2 occs=3 root=" + std::to_string(f.root2) + " splits=" + std::to_string(f.change2)}},
  };
  for (const auto& c : cases) {
    const auto lines = Run(c.command);
    EXPECT_TRUE(Err_Text_String().empty()) << c.command << ": " << Err_Text_String();
    EXPECT_EQ(lines, c.want) << c.command << "\n" << Joined(lines);
  }
  // SAVEBLOCK must write the block's bytes and nothing else.
  EXPECT_EQ(test::ReadFile(dir_ + "/KELMBLK" + std::to_string(f.head_cat) + ".DMP"), cat_bytes);

  // HEADERS: every word with a chain, in key order, without the common word.
  const auto headers = Run("SUPPORT HEADERS");
  // Pads the word to the 30 columns HEADERS uses.
  auto fit = [](std::string s) { s.resize(30, ' '); return s; };
  EXPECT_TRUE(Has(headers, "     " + fit("CAT") + " conchead=" + std::string(6 - std::to_string(f.head_cat).size(), '0') +
                               std::to_string(f.head_cat)))
      << Joined(headers);
  EXPECT_FALSE(HasPrefix(headers, "     THE"));
  EXPECT_FALSE(HasPrefix(headers, "     \1"));
  // 4 words, 100 fillers and the empty line make 105; the common word has no chain and is missing.
  EXPECT_EQ(headers.size(), 4u + kFillers + 1);  // the words, an empty line
  EXPECT_EQ(headers.back(), "");
}

TEST_F(DiagnosticsTest, StatsPrintsItsFigures) {
  const auto lines = Run("SUPPORT STATS");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  EXPECT_EQ(status_.substr(0, 20), "\x01" "DataBase Statistics");
  const int64_t refs = 6 + kDogRefs + kFillers;
  // 1636 words read and 1606 indexed in 3 documents give averages of 545 and 535, and 98.17
  // percent.
  const int64_t words = refs + 30;
  const int64_t keys = 2 + 4 + kFillers;
  auto fixed2 = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return std::string(b);
  };
  // Key lengths: THE and \1THE (3, 4), CAT SAT MAT DOG (3 each), fillers (4 each).
  const double sum_l = 3 + 4 + 4 * 3 + 4.0 * kFillers;
  const double sum_r = 1 + 1 + refs;  // common words count one each
  // Each length counts once per occurrence: 7 + 4518 + 400 = 4925, and over 1608 occurrences that
  // is 3.06.
  const double sum_lr = 3 + 4 + 3.0 * (6 + kDogRefs) + 4.0 * kFillers;
  const std::vector<std::string> head = {
      "",
      "",
      "Average Words/Doc: " + std::to_string(std::llround(words / 3.0)),
      "Average Indexed Words/Doc:  " + std::to_string(std::llround(refs / 3.0)),
      "",
      "Percentage words indexed:  " + fixed2(100.0 * refs / words) + "%",
      "",
  };
  ASSERT_GE(lines.size(), head.size() + 1);
  // Only the opening lines are compared as a block; the later figures depend on file sizes and are
  // looked up one by one.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head)
      << Joined(lines);
  EXPECT_TRUE(Has(lines, "Distinct words:  " + std::to_string(keys))) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Average distinct word length:  " + fixed2(sum_l / keys))) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Average indexed word length:  " + fixed2(sum_lr / sum_r))) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Text Size from disk:  0")) << Joined(lines);  // the documents are not on disk
  EXPECT_TRUE(Has(lines, "Text Size from IXC:  6,000")) << Joined(lines);
  EXPECT_TRUE(HasPrefix(lines, "Index Size:  ")) << Joined(lines);
  // With nothing found on disk there is no total to divide by, so this line must be absent.
  EXPECT_FALSE(HasPrefix(lines, "KELM Overhead (from disk):"));
  EXPECT_TRUE(HasPrefix(lines, "KELM Overhead (from IXC):  ")) << Joined(lines);
}

// The steps build on each other: the byte starts clear, CORRUPT sets it, the next open is refused,
// CLOSE clears it, and CHECK works again.
TEST_F(DiagnosticsTest, CloseAndCorruptSetTheUpdateByte) {
  // Reads the file anew at each call, so it shows what was really written.
  auto flag = [&] { return Read("KELM.IXB", TIndexHeader::kUpdating, 1)[0]; };
  const std::vector<std::string> reset = {"", "", "", "", "The database corrupt flag has now been reset.", "", "",
                                          "This function is intended for support purposes only."};
  // CLOSE on a clear byte: error 2000, and the lines all the same.
  auto lines = Run("SUPPORT CLOSE");
  EXPECT_EQ(lines, reset);
  EXPECT_NE(Err_Text_String().find("Database is not currently open"), std::string::npos) << Err_Text_String();

  lines = Run("SUPPORT CORRUPT");
  EXPECT_EQ(lines, (std::vector<std::string>{"The database corrupt flag has now been set."}));
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  EXPECT_EQ(flag(), 1);
  Run("SUPPORT CHECK");  // the open now refuses the index
  // Any error will do here; the point is that CHECK did not run on a marked index.
  EXPECT_NE(Err_Text_String(), "");

  lines = Run("SUPPORT CLOSE");
  EXPECT_EQ(lines, reset);
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(Run("SUPPORT CHECK LITE").back(), "  End of Check - All linkages OK.");
}

TEST_F(DiagnosticsTest, SubCommandWordsAndNumbers) {
  // A word that is no number and a negative number both end up as block 0 for BLOCK and SAVEBLOCK,
  // while VTREE turns X1 away as a bad option.
  struct Case {
    const char* command;
    const char* error;  // part of the error text; "" none
  } cases[] = {
      {"SUPPORT", "Invalid Utility option"},
      {"SUPPORT NOSUCH", "Invalid Utility option"},
      {"SUPPORT STATUS", ""},
      {"SUPPORT RUNERROR", "SUPPORT RUNERROR is not offered"},
      {"SUPPORT VTREE X1", "Invalid Utility option"},
      {"SUPPORT VTREE 0", "Block 0 does not exist"},
      {"SUPPORT BLOCK ABC", "Block 0 does not exist"},
      {"SUPPORT BLOCK 999999", "Block 999999 does not exist"},
      {"SUPPORT SAVEBLOCK -3", "Block 0 does not exist"},
  };
  for (const auto& c : cases) {
    Run(c.command);
    if (*c.error == 0) {
      EXPECT_TRUE(Err_Text_String().empty()) << c.command << ": " << Err_Text_String();
    } else {
      EXPECT_NE(Err_Text_String().find(c.error), std::string::npos) << c.command << ": " << Err_Text_String();
    }
  }
  Clear();
  const Facts f = Read_Facts();
  // The name tree has three keys, which fit on its root page, so all of them show up there.
  const auto page = Run("SUPPORT VTREE " + std::to_string(f.root2));
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  EXPECT_TRUE(Has(page, "Page " + std::to_string(f.root2))) << Joined(page);
  EXPECT_TRUE(HasPrefix(page, "     Items on page = 3")) << Joined(page);
}

TEST_F(DiagnosticsTest, BlockAndTagStatisticsAndTheSmallTests) {
  // A sound index: the search for near-full or near-empty blocks finds none.
  EXPECT_EQ(Run("SUPPORT FINDFAT"), (std::vector<std::string>{"  Searching blocks...", "  End of Check."}));

  int dog_blocks = 0;
  // Counts DOG's blocks through another command, to compare with the figures of BLOCKSTATS.
  for (const auto& l : Run("SUPPORT DUMP DOG SUMMARY")) dog_blocks += l.rfind("Block= ", 0) == 0;
  const auto stats = Run("SUPPORT BLOCKSTATS");
  // sscanf leaves a variable alone when the label does not match, so -1 still standing means that
  // the line was never sent.
  int blocks = -1, average = -1, long_percent = -1;
  for (const auto& l : stats) {
    std::sscanf(l.c_str(), "Conc blocks %d", &blocks);
    std::sscanf(l.c_str(), "Avg bytes %d", &average);
    std::sscanf(l.c_str(), "Perc long %d", &long_percent);
  }
  ASSERT_GT(dog_blocks, 1);
  // CAT, SAT, MAT and the fillers have chain blocks as well.
  EXPECT_GT(blocks, dog_blocks) << Joined(stats);
  EXPECT_GT(average, 0);
  EXPECT_LE(average, kBlkMaxLength);
  // Whole-number division, as in the command: three DOG blocks among 106 give 2 * 100 / 106 = 1.
  EXPECT_EQ(long_percent, (dog_blocks - 1) * 100 / blocks) << "only the long word's newer blocks are linked";

  // Only document 3 has tags, two of them, and 48 bytes is 2 * kDocTagSize.
  EXPECT_EQ(Run("SUPPORT TAGSTATS"),
            (std::vector<std::string>{"", "   Total number of documents " + std::to_string(kDocs),
                                      "   Document with tag blocks 1", "   Total Tag occurances 2",
                                      "   Bytes of Tags 48"}));
  const auto vosk = Run("SUPPORT VOSKTEST 2");
  // Two repeated lines, an empty one and the time, whose value varies and is matched by its prefix
  // only.
  ASSERT_EQ(vosk.size(), 4u) << Joined(vosk);
  EXPECT_EQ(vosk[0], "repeated output line rendering test 1");
  EXPECT_EQ(vosk[1], "repeated output line rendering test 2");
  EXPECT_EQ(vosk[2], "");
  EXPECT_EQ(vosk[3].rfind("time taken = ", 0), 0u);
  // The two calls depend on their order: the second gives no word and finds the trace switched on
  // by the first.
  EXPECT_TRUE(Has(Run("SUPPORT SCANTRACE ON"), "SCANTRACE is now ON"));
  EXPECT_TRUE(Has(Run("SUPPORT SCANTRACE"), "SCANTRACE is now OFF"));
}

TEST_F(DiagnosticsTest, FormatsListsTheEnabledFormatsAndWhatEachFileIs) {
  // The configuration enables two formats and assigns ASCII by file pattern to .TXT files in docs;
  // the other files must be told by their contents.
  test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nFORMATS ASCII HTML\r\nASCII docs\\*.TXT\r\n");
  mkdir((dir_ + "/docs").c_str(), 0700);
  test::WriteFile(dir_ + "/docs/a.txt", "plain text of a letter\r\nand its second line\r\n");
  test::WriteFile(dir_ + "/docs/b.htm", "<html><body><p>a page</p><p>of <b>text</b></p></body></html>\r\n");
  test::WriteFile(dir_ + "/docs/c.bin", std::string(64, '\0'));  // not text: passed by
  test::WriteFile(dir_ + "/docs/d.dat", "abcd");                   // too short to tell
  const auto lines = Run("SUPPORT FORMATS DOCS\\*.*");
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  // The min keeps the end iterator valid when fewer than six lines come back; the comparison then
  // fails with the full output shown.
  const std::vector<std::string> head(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 6));
  // (the lines as they come, their trailing blanks trimmed)
  EXPECT_EQ(head, (std::vector<std::string>{"SELECTED FORMATS:", std::string(13, ' ') + "ASCII",
                                            std::string(13, ' ') + "HTML", "", "", "FILES IN DOCS\\*.*"}))
      << Joined(lines);
  std::vector<std::string> files;
  // Keeps only lines that begin with a drive and path, cut down to the file name and what follows
  // it.
  for (const auto& l : lines)
    if (l.size() > 43 && l.find(":\\") == 1) files.push_back(l.substr(l.rfind('\\') + 1));
  // The order in which a folder returns its files is not fixed, so they are sorted before being
  // checked by position.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 4u) << Joined(lines);
  EXPECT_EQ(files[0].substr(0, 5), "a.txt");
  EXPECT_EQ(files[0].substr(files[0].size() - 8), "   ASCII");
  EXPECT_EQ(files[1].substr(files[1].size() - 7), "   HTML");
  EXPECT_EQ(files[2].substr(files[2].size() - 9), "   ByPass");
  EXPECT_EQ(files[3].substr(files[3].size() - 4), "   ?");
}

TEST_F(DiagnosticsTest, OptionsAndErrorSubCommands) {
  const auto lines = Run("SUPPORT OPTIONS");
  // After the status line and its empty line, an index without options sends three empty lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(status_.substr(0, 17), "\x01" "DataBase Options");
  rec_.got.clear();
  Clear();
  // Called directly because ERROR throws, and the test wants the exception itself. The error text
  // must be set by then, as the next line reads it after the throw.
  EXPECT_THROW(Sup_Dispatch("ERROR", "", ""), FatalError);
  EXPECT_NE(Err_Text_String().find("Simulated Error"), std::string::npos);
}

}  // namespace
}  // namespace kelm
