/*
 * Runs the database module against real index files: most tests build an index with MakeIndex and
 * AddDocs, name it with Db_Set_Folder, open it, look at the error text or the records, and close
 * it. Damaged, packed and moved indexes are made by rewriting the files or mapping another drive
 * between two opens. The first two tests need no files and check the record layout and the word
 * signature alone. State such as Cfg(), Db_Steps() and Engine_Settings() outlives a single open,
 * so tests that change it put it back. After an expected error Clear() comes before the next case,
 * as later checks read the same error flag.
 */
#include "engine/index/database/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/engine_settings.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/option_keywords.h"
#include "engine/index/database/database_state.h"
#include "engine/index/database/document_table.h"
#include "engine/index/store/block_store.h"
#include "engine/input/input_settings.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "tests/support/database_fixture.h"
#include "tests/support/file_caps.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace kelm {
namespace {

using test::WinPath;

// Writes through the setters and looks at the raw bytes, because this layout is what lies in
// KELM.IXC. Texts carry their length in the first byte: the 13 characters of the name give
// bytes[0] = 13 and start at offset 1.
TEST(DocumentRecordTest, FieldsLieAtTheirOffsets) {
  TDocumentRecord r;
  r.SetName("C:\\DOCS\\A.TXT");
  r.SetTitle("Title");
  r.SetTimeStamp(0x01020304);
  r.SetFormat(42);
  r.SetClassText("MAIL");
  r.SetOptions(-2);
  r.SetComplete(true);
  r.SetTagHead(77);
  r.SetDateConfirmed(0x0A0B0C0D);
  Db_Sig_Set_Bit(r.Signature(), 1023);
  EXPECT_EQ(r.bytes[0], 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 1), 13), "C:\\DOCS\\A.TXT");
  EXPECT_EQ(r.bytes[256], 5);
  // Numbers are stored low byte first: 0x01020304 fills offsets 407 to 410 as 04 03 02 01, and -2
  // at offset 449 becomes FE FF.
  EXPECT_EQ(r.bytes[407], 0x04);
  EXPECT_EQ(r.bytes[410], 0x01);
  EXPECT_EQ(r.bytes[411], 42);
  EXPECT_EQ(r.bytes[420], 4);
  EXPECT_EQ(r.bytes[449], 0xFE);
  EXPECT_EQ(r.bytes[450], 0xFF);
  EXPECT_EQ(r.bytes[451], 1);
  EXPECT_EQ(r.bytes[452], 77);
  EXPECT_EQ(r.bytes[472], 0x0D);
  // Bit 1023 is bit 7 of signature byte 127 and lands in the record's last byte, 611. The
  // signature therefore begins at 484, which is also where a CD-optimised record is cut off.
  EXPECT_EQ(r.bytes[611], 0x80);
  EXPECT_EQ(r.Name().view(), "C:\\DOCS\\A.TXT");
  EXPECT_EQ(r.TimeStamp(), 0x01020304);
  EXPECT_EQ(r.Options(), -2);

  // A length byte beyond the field's width never reads past the field.
  r.bytes[TDocumentRecord::kClassText] = 200;
  EXPECT_EQ(r.ClassText().size(), 20u);
}

TEST(DocumentRecordTest, WordHashAndSignature) {
  EXPECT_EQ(Db_Word_Hash(""), 0);
  EXPECT_EQ(Db_Word_Hash("A"), 65);
  // Each step doubles the hash, mixes in the next character by exclusive or and keeps ten bits: 2
  // * 65 = 130, and 130 ^ 66 = 192.
  EXPECT_EQ(Db_Word_Hash("AB"), ((2 * 65) ^ 66) & 1023);
  // Only the first ten characters count.
  EXPECT_EQ(Db_Word_Hash("ABCDEFGHIJ"), Db_Word_Hash("ABCDEFGHIJKLMNOP"));
  // The pair differs only in the tenth character, which must still count. Together with the check
  // above, this fixes the limit at exactly ten.
  EXPECT_NE(Db_Word_Hash("ABCDEFGHI"), Db_Word_Hash("ABCDEFGHIX"));

  TWordSignature a, b;
  Db_Sig_Set_Bit(a.bits, 9);
  Db_Sig_Set_Bit(b.bits, 1000);
  // Bit 9 is bit 1 of byte 1, hence the value 0x02.
  EXPECT_EQ(a.bits[1], 0x02);
  EXPECT_TRUE(Db_Sig_Test_Bit(a.bits, 9));
  EXPECT_FALSE(Db_Sig_Test_Bit(a.bits, 1000));
  Db_Sig_Or(a.bits, b.bits);
  EXPECT_TRUE(Db_Sig_Test_Bit(a.bits, 1000));
  Db_Sig_Clear(a.bits);
  EXPECT_FALSE(Db_Sig_Test_Bit(a.bits, 9));
}

class DatabaseTest : public test::DatabaseFixture {};

// The common word list holds a repeated word, a word of 25 letters and a line with no word in it.
// Three words remain, and each is entered in the word tree twice, once plain and once behind the
// byte 1.
TEST_F(DatabaseTest, CreationLoadsTheCommonWordsTwice) {
  const std::string dir = MakeIndex("idx", "", "THE AND THE\r\n" + std::string(25, 'Q') + "\r\n--\r\n");
  for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC"}) EXPECT_TRUE(plat::FileExists(WinPath(dir) + f)) << f;
  EXPECT_EQ(test::ReadFile(dir + "/KELM.IXC").size(), 0u);

  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Blk_Header().I16(TIndexHeader::kCommonWords), 3);
  std::vector<std::string> keys;
  TVtreeHandle& t = Db_Word_Tree();
  // Vtree_Next_Key goes on from the cursor, so the walk has to begin with a reset to deliver the
  // keys from the start.
  Vtree_Reset_Cursor(t);
  for (;;) {
    int32_t data = 0, field = 0;
    ShortString k;
    Vtree_Next_Key(t, data, field, k);
    if (!Vtree_Found()) break;
    // Common words carry -1 where other entries would carry their data.
    EXPECT_EQ(data, -1) << k.str();
    keys.push_back(k.str());
  }
  // The long word is cut to 19 letters in both of its entries.
  const std::string q19(19, 'Q');
  // The tree delivers its keys in byte order, so the three entries behind byte 1 come before the
  // plain ones. The literal "\x01" is kept apart from "AND" because A is a hex digit and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(keys, (std::vector<std::string>{"\x01" "AND", "\x01" + q19, "\x01" "THE", "AND", q19, "THE"}));
  Db_Close();
}

// Creation copies the recognition settings into the index header, so a later open can follow them.
// The configuration names three settings, and number recognition, which it leaves out, must be
// stored as 0.
TEST_F(DatabaseTest, CreationRecordsTheConfigurationInTheHeader) {
  const std::string dir = MakeIndex("idx", "DATERECOGNITION SET\r\nDOTHANDLING SET\r\nFILENAMEINDEXING SET\r\n");
  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const TIndexHeader& h = Blk_Header();
  EXPECT_EQ(h.bytes[TIndexHeader::kDateRecognition], 1);
  EXPECT_EQ(h.bytes[TIndexHeader::kNumberRecognition], 0);
  EXPECT_EQ(h.bytes[TIndexHeader::kDotHandling], 1);
  // With DOTHANDLING set, the dot has the same class as a letter, here compared with that of 'A'.
  EXPECT_EQ(h.bytes[TIndexHeader::kCharClass + '.'], 2);
  EXPECT_EQ(h.bytes[TIndexHeader::kCharClass + 'A'], 2);
  // The header remembers the drive on which the index was made.
  EXPECT_EQ(h.bytes[TIndexHeader::kDrive], 'C');
  EXPECT_TRUE(Input_Settings().paragraphs_from_2);
  Db_Close();
}

// An index made while Z with caron was a separator keeps splitting words
// there while it is open; the instance's table comes back at the close.
TEST_F(DatabaseTest, AnIndexKeepsTheClassesItStoredForLettersAddedLater) {
  auto& classes = Cfg().char_class;
  // The restored values are compared with 2 further down, so the test first makes sure that 2 is
  // where the table starts.
  ASSERT_EQ(classes[158], 2);
  classes[142] = classes[158] = 0;
  const std::string old_dir = MakeIndex("old", "");
  // The table is put back before any open. The zeros seen below can then come only from the old
  // index's header, not from the instance.
  classes[142] = classes[158] = 2;
  const std::string new_dir = MakeIndex("new", "");
  // The second round shows that a close leaves everything ready for the same replacement to happen
  // again.
  for (int round = 0; round < 2; ++round) {
    Db_Set_Folder(WinPath(old_dir));
    Db_Open(false, kShareReaders);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    EXPECT_EQ(classes[142], 0);
    EXPECT_EQ(classes[158], 0);
    // A neighbouring letter that the old index stored with class 2 keeps it, so the open does not
    // reset the whole table.
    EXPECT_EQ(classes[154], 2);
    Db_Close();
    EXPECT_EQ(classes[142], 2);
    EXPECT_EQ(classes[158], 2);
  }
  // An index made with today's classes has nothing to replace, and the table stays as it is both
  // during the open and after it.
  Db_Set_Folder(WinPath(new_dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(classes[158], 2);
  Db_Close();
  EXPECT_EQ(classes[158], 2);
}

TEST_F(DatabaseTest, CreationWithoutCommonWordFileFails) {
  const std::string dir = root_ + "/nocwd";
  test::WriteFile(dir + "/KELM.CFG", "");
  // Zud_Create_Index takes no folder and works in the current directory, so the test moves there
  // first.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Zud_Create_Index();
  EXPECT_NE(Err_Text_String().find("Common Word File KELM.CWD not found"), std::string::npos) << Err_Text_String();
  // The failed creation must leave no index file behind that a later open could take for an index.
  EXPECT_FALSE(plat::FileExists(WinPath(dir) + "KELM.IXA"));
}

TEST_F(DatabaseTest, OpenRefusals) {
  const std::string empty = root_ + "/empty";
  // The file is there so that the folder exists and only the index is missing. The refusal is then
  // about the index and not about the path.
  test::WriteFile(empty + "/x.txt", "x");
  Db_Set_Folder(WinPath(empty));
  Db_Open(false, kShareReaders);
  EXPECT_EQ(Err_Text_String(), "ERROR:  No KELM index in directory: " + WinPath(empty))
      << Err_Text_String();
  EXPECT_FALSE(Db_Files_Open());
  Clear();

  // An index in a folder this process may not read is no missing index.
  const std::string closed = MakeIndex("closed");
  fs::permissions(closed, fs::perms::none);
  {
    // A process with root's file capabilities can read the folder whatever its permissions say.
    // They are dropped for this block only, and the permissions are given back before anything
    // else touches the folder.
    const test::WithoutFileCapabilities as_a_user;
    Db_Set_Folder(WinPath(closed));
    Db_Open(false, kShareReaders);
  }
  fs::permissions(closed, fs::perms::owner_all);
  // Two checks, because the wrong message would send the user to create an index that already
  // exists.
  EXPECT_EQ(Err_Text_String().find("No KELM index"), std::string::npos) << Err_Text_String();
  EXPECT_NE(Err_Text_String().find("no permission to read the index folder"), std::string::npos) << Err_Text_String();
  EXPECT_FALSE(Db_Files_Open());
  Clear();

  // A configuration with INCLUDE lines and no files of its own is a chain:
  // readable, not updatable.
  const std::string a = MakeIndex("a");
  AddDocs(a, {"C:\\A1"});
  const std::string chain = root_ + "/chain";
  test::WriteFile(chain + "/KELM.CFG", "INCLUDE " + WinPath(a) + "\r\n");
  Db_Set_Folder(WinPath(chain));
  // The same chain folder is opened twice: for update, which must be refused with nothing left
  // open, and then for reading, which must give one link whose document can be found by name.
  Db_Open(true, kShareUpdate);
  EXPECT_EQ(Err_Text_String(), "ERROR:  Cannot update a chained index, access each link individually");
  EXPECT_FALSE(Db_Files_Open());
  Clear();
  Db_Set_Folder(WinPath(chain));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Db_Link_Count(), 1);
  EXPECT_EQ(Browse_Find_Document_Number("C:\\A1"), 1);
  Db_Close();
}

// A document table whose records were cleared while the header counts them
// all is damage, said at the open; one whose removed records were cleared
// with the count lowered is sound.
TEST_F(DatabaseTest, AnEmptyRecordCountedAsADocumentIsCorruption) {
  // The cases pair a header count with the records that were cleared. A cleared record within the
  // count is damage, while a cleared third record with a count of 2 is only a removed document.
  struct Case {
    const char* name;
    int32_t counted;      // the header's document count
    bool zero_last;       // the last record cleared, else every record
    bool corrupt;
  };
  const Case cases[] = {{"all zero", 3, false, true},
                        {"last zero", 3, true, true},
                        {"last removed", 2, true, false},
                        {"sound", 3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop runs by reference, so &c - cases is the position in the table and the folders
    // become z0 to z3.
    const std::string dir = MakeIndex(std::string("z") + std::to_string(&c - cases));
    AddDocs(dir, {"C:\\D\\A.TXT", "C:\\D\\B.TXT", "C:\\D\\C.TXT"});
    Db_Set_Folder(WinPath(dir));
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    // The count is changed through an open for update and written out before the close, so the
    // next open reads it from the file.
    Blk_Header().SetI32(TIndexHeader::kDocumentCount, c.counted);
    Blk_Write_Header();
    Db_Close();
    if (std::string(c.name) != "sound") {
      std::string table = test::ReadFile(dir + "/KELM.IXC");
      ASSERT_EQ(table.size(), 3u * kDocRecordSize);
      // For one cleared record the fill starts at 2 * 612 = 1224 and runs to the end at 1836.
      // Otherwise it starts at 0.
      std::fill(table.begin() + (c.zero_last ? 2 * kDocRecordSize : 0), table.end(), '\0');
      test::WriteFile(dir + "/KELM.IXC", table);
    }
    Clear();
    Db_Set_Folder(WinPath(dir));
    Db_Open(false, kShareReaders);
    EXPECT_EQ(Err_Flag(), c.corrupt) << Err_Text_String();
    EXPECT_EQ(Err_Text_String().find("Corruption detected in index") != std::string::npos, c.corrupt)
        << Err_Text_String();
    // A refused open must also leave no files open.
    EXPECT_EQ(Db_Files_Open(), !c.corrupt);
    Db_Close();
    Clear();
  }
}

// The layers above take their steps at fixed points of an open and a close:
// the synonym rings once the files are open, the find before they close, the
// saved queries and then the synonym rings after.
std::vector<std::string>* g_steps = nullptr;
// Adds whether the files were open at that moment, so one comparison covers both the order of the
// steps and their place in the open or close.
void Note(const std::string& step) { g_steps->push_back(step + (Db_Files_Open() ? " open" : " closed")); }

TEST_F(DatabaseTest, OpenAndCloseTakeTheRegisteredStepsInOrder) {
  const std::string a = MakeIndex("a");
  std::vector<std::string> steps;
  g_steps = &steps;
  // The steps belong to the instance and not to this test. They are saved as a whole and put back
  // after the close, which still needs the test's own.
  const DbSteps saved = Db_Steps();
  Db_Steps().open_synonyms = [](std::string_view folder) { Note("synonyms " + std::string(folder)); };
  Db_Steps().close_find = [] { Note("find"); };
  Db_Steps().release_saved_queries = [] { Note("saved queries"); };
  Db_Steps().release_synonyms = [] { Note("synonym release"); };
  Database_Open(WinPath(a), false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Database_Close();
  Db_Steps() = saved;
  g_steps = nullptr;
  std::string folder = WinPath(a);
  // The folder reaches the step in upper case, so the expected text is raised in the same way.
  for (char& c : folder) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(steps, (std::vector<std::string>{"synonyms " + folder + " open", "find open",
                                             "saved queries closed", "synonym release closed"}));
}

TEST_F(DatabaseTest, CdOptimisedIndexIsReadOnlyWith484ByteRecords) {
  const std::string dir = MakeIndex("cd");
  AddDocs(dir, {"C:\\ONE", "C:\\TWO"});
  // Pack by hand: the header flag and records cut to 484 bytes.
  std::string ixc = test::ReadFile(dir + "/KELM.IXC");
  ASSERT_EQ(ixc.size(), 2u * 612);
  // Takes the first 484 of each record's 612 bytes, which leaves out the signatures. Record 2 then
  // starts at byte 484 instead of 612.
  std::string packed = ixc.substr(0, 484) + ixc.substr(612, 484);
  packed[484 + 300] = 'z';  // inside record 2's title area
  test::WriteFile(dir + "/KELM.IXC", packed);
  std::string ixb = test::ReadFile(dir + "/KELM.IXB");
  // The index header lies at the start of KELM.IXB, so the flag can be set directly by its offset.
  ixb[TIndexHeader::kPacked] = 1;
  // A packed file addresses in bytes: keep only the header, no blocks needed
  // for record reads.
  test::WriteFile(dir + "/KELM.IXB", ixb);

  Db_Set_Folder(WinPath(dir));
  Db_Open(true, kShareUpdate);
  EXPECT_EQ(Err_Text_String(), " Index has been CD-Optimized and cannot be updated. Recreate.");
  EXPECT_FALSE(Db_Files_Open());
  // The comparison covers the whole file, as an open for update might touch the header before it
  // notices the flag.
  EXPECT_EQ(test::ReadFile(dir + "/KELM.IXB"), ixb);  // the refusal wrote nothing
  Clear();

  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Db_Record_Size(), 484);
  EXPECT_EQ(Db_Record_Count(), 2);
  TDocumentRecord r;
  // The record is filled with 0xEE first. Zeros found after byte 483 must then come from the read
  // and cannot be left over from before.
  std::memset(r.bytes, 0xEE, sizeof r.bytes);
  Db_Read_Doc_Record(r, 2);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(std::memcmp(r.bytes, packed.data() + 484, 484), 0);
  for (int i = 484; i < 612; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
  Db_Close();
}

TEST_F(DatabaseTest, RecordsRenameAndDirectAccess) {
  const std::string dir = MakeIndex("idx");
  AddDocs(dir, {"C:\\D\\A.TXT", "C:\\D\\B.TXT"});

  // Reading only: no writes, no rename.
  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  uint8_t out[612];
  EXPECT_EQ(Db_Direct_Read("C:\\D\\B.TXT", out), 0);
  // The raw record begins with the length of its name, and "C:\D\B.TXT" has 10 characters.
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(Db_Direct_Read("C:\\D\\NONE", out), -1);
  uint8_t in[612];
  // The pattern makes neighbouring bytes differ, so a shifted or shortened copy would show. The
  // name is laid over it because the record must still belong to A.TXT.
  for (int i = 0; i < 612; ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  in[0] = 10;
  std::memcpy(in + 1, "C:\\D\\A.TXT", 10);
  // In an open for reading, a write answers -2 and a rename 3, even though the document exists.
  // Neither may change the index.
  EXPECT_EQ(Db_Direct_Write("C:\\D\\A.TXT", in), -2);
  EXPECT_EQ(Db_Rename_Document("C:\\D\\A.TXT", "C:\\D\\C.TXT"), 3);
  Db_Close();

  Db_Set_Folder(WinPath(dir));
  Db_Open(true, kShareUpdate);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // Once writing is allowed, an unknown name gives -1, the same answer as for a read.
  EXPECT_EQ(Db_Direct_Write("C:\\D\\NONE", in), -1);
  EXPECT_EQ(Db_Direct_Write("C:\\D\\A.TXT", in), 0);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(Db_Direct_Read("C:\\D\\A.TXT", out), 0);
  EXPECT_EQ(std::memcmp(in, out, 612), 0);

  struct Case {
    const char *from, *to;
    int16_t result;
  } cases[] = {
      {"C:\\D\\A.TXT", "C:\\D\\B.TXT", 2},  // the new name is indexed
      {"C:\\D\\X.TXT", "C:\\D\\Y.TXT", 1},  // the old one is not
      {"C:\\D\\A.TXT", "C:\\D\\Z.TXT", 0},
  };
  // The order of the cases matters: the first needs A.TXT under its old name, and only the last
  // one renames it.
  for (const auto& c : cases) EXPECT_EQ(Db_Rename_Document(c.from, c.to), c.result) << c.from << " " << c.to;
  // Looking up both names shows that the old key has left the tree and the new one leads to the
  // same record number, 1.
  EXPECT_EQ(Browse_Find_Document_Number("C:\\D\\A.TXT"), 0);
  EXPECT_EQ(Browse_Find_Document_Number("C:\\D\\Z.TXT"), 1);
  TDocumentRecord r;
  Db_Read_Doc_Record(r, 1);
  EXPECT_EQ(r.Name().view(), "C:\\D\\Z.TXT");
  // Everything from offset 256 on must equal what was written above, since a rename touches only
  // the name field.
  EXPECT_EQ(std::memcmp(r.bytes + 256, in + 256, 612 - 256), 0);  // the rest kept
  Db_Close();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
}

TEST_F(DatabaseTest, CommaListChainsTheLinksWithGlobalNumbers) {
  const std::string a = MakeIndex("a"), b = MakeIndex("b");
  AddDocs(a, {"C:\\A\\1", "C:\\A\\2", "C:\\A\\3"});
  AddDocs(b, {"C:\\B\\1", "C:\\B\\2"});
  // Folders joined by a comma are opened as a chain without any INCLUDE line. The links hold 3 and
  // 2 documents, so the second has base 3 and the numbers 4 and 5.
  Database_Open(WinPath(a) + "," + WinPath(b), false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  ASSERT_EQ(Db_Link_Count(), 2);
  EXPECT_EQ(Db_Link(1).first, 1);
  EXPECT_EQ(Db_Link(1).last, 3);
  EXPECT_EQ(Db_Link(2).base, 3);
  EXPECT_EQ(Db_Link(2).first, 4);
  EXPECT_EQ(Db_Link(2).last, 5);
  EXPECT_EQ(Db_Global_Record_Count(), 5);
  TDocumentRecord r;
  // Reading 4 and then 3 crosses from link 2 back to link 1, so each read has to select the right
  // link by itself.
  Db_Read_Doc_Record(r, 4);
  EXPECT_EQ(r.Name().view(), "C:\\B\\1");
  Db_Read_Doc_Record(r, 3);
  EXPECT_EQ(r.Name().view(), "C:\\A\\3");
  EXPECT_EQ(Browse_Find_Document_Number("C:\\B\\2"), 5);
  EXPECT_EQ(Browse_Find_Document_Number("C:\\A\\1"), 1);
  EXPECT_EQ(Db_Link_Of_Doc(6), 0);
  // Number 6 belongs to no link, and reading it must give an error rather than a record of the
  // last link.
  Db_Read_Doc_Record(r, 6);
  EXPECT_EQ(Err_Text_String().substr(0, 34), "ERROR:  Corruption detected in ind");

  uint8_t table[64 * 272];
  int16_t count = 0;
  Db_Copy_Link_Table(table, &count);
  EXPECT_EQ(count, 2);
  // An entry of the copied table has 272 bytes: the folder with its length byte in front, the
  // first number at offset 264 and the last at 268. Link 2 starts at byte 272.
  EXPECT_EQ(table[272], Str_Upper(WinPath(b)).size());
  EXPECT_EQ(LoadLeI32(table + 272 + 264), 4);
  EXPECT_EQ(LoadLeI32(table + 272 + 268), 5);
  // The entry after the last link has folder length 0.
  EXPECT_EQ(table[2 * 272], 0);
}

// A reader of a shared chain with a find open takes in the documents another
// instance appended to a link since the chain was opened, when the switch
// says so; the links after it move up by as many numbers.
TEST_F(DatabaseTest, ASelectedLinkTakesInItsGrowthWhileAFindRuns) {
  const std::string a = MakeIndex("a", "CONCURRENT\r\n"), b = MakeIndex("b", "CONCURRENT\r\n");
  AddDocs(a, {"C:\\A\\1", "C:\\A\\2"});
  AddDocs(b, {"C:\\B\\1"});
  // Static, because the step function captures nothing and can still reach a variable of this
  // kind.
  static bool g_find_open;
  const auto saved_step = Db_Steps().find_running;
  Db_Steps().find_running = [] { return g_find_open; };
  const bool saved_switch = Engine_Settings().link_growth_correction;
  struct Case {
    bool correct, find_open;
    const char* added;
  };
  // The switch and the running find are each tried alone before both together, and only the last
  // case may correct the numbers. The added documents stay in the index, so link 1 ends at 2, 3
  // and 4 when the chain is opened.
  for (const Case c : {Case{false, true, "C:\\A\\3"}, Case{true, false, "C:\\A\\4"},
                       Case{true, true, "C:\\A\\5"}}) {
    Engine_Settings().link_growth_correction = c.correct;
    g_find_open = c.find_open;
    Database_Open(WinPath(a) + "," + WinPath(b), false);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    const int32_t last = Db_Link(1).last;
    ASSERT_EQ(Db_Link(2).first, last + 1);
    // Another instance's update appends to link 1 while this one reads.
    StateSet writer;
    // A second state set plays the other instance within one process. The current set must be
    // switched back before the reader goes on, or its calls would work on the writer's state.
    SetCurrentStateSet(&writer);
    AddDocs(a, {c.added});
    SetCurrentStateSet(&set_);
    // Selecting a link that is already current and open returns at once. Going to link 2 and back
    // makes the reader open link 1 afresh and count its records again.
    Db_Select_Link(2);
    Db_Select_Link(1);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    const int grown = c.correct && c.find_open ? 1 : 0;
    EXPECT_EQ(Db_Link(1).last, last + grown) << c.added;
    // In the corrected case base and first of link 2 move by the same 1 as the end of link 1, so
    // the ranges still meet without a gap.
    EXPECT_EQ(Db_Link(2).base, last + grown);
    EXPECT_EQ(Db_Link(2).first, last + 1 + grown);
    if (grown) {
      TDocumentRecord r;
      // The number that used to open link 2 now belongs to the new document of link 1.
      Db_Read_Doc_Record(r, last + 1);
      EXPECT_EQ(r.Name().view(), c.added);
    }
    Database_Close();
    Clear();
  }
  Engine_Settings().link_growth_correction = saved_switch;
  Db_Steps().find_running = saved_step;
}

TEST_F(DatabaseTest, IncludePathsAreCompleted) {
  auto& d = DbState();
  // The two folders are set directly in the state, as completing a path needs no open index.
  d.folder = "D:\\IDX\\TOP\\";
  d.top_folder = "D:\\IDX\\TOP\\";
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"\\IDX\\", "D:\\IDX\\"},
      {"SUB\\", "D:\\IDX\\TOP\\SUB\\"},
      {"SUB", "D:\\IDX\\TOP\\SUB\\"},
      {"\\\\SRV\\SHARE\\X", "\\\\SRV\\SHARE\\X\\"},
      {"E:\\Y\\", "E:\\Y\\"},
  };
  // The first path takes only the drive, the next two hang below the top folder, and the network
  // and drive paths stay whole. Each result ends in exactly one "\".
  for (const auto& c : cases) EXPECT_EQ(Db_Complete_Include_Path(c.in).view(), c.out) << c.in;
}

TEST_F(DatabaseTest, IncludeChainsAreCutAtTheirLimits) {
  // A chain of configurations each including the next, twelve deep, ending in
  // an index: the nesting limit stops it before the index is reached.
  const std::string idx = MakeIndex("leaf");
  AddDocs(idx, {"C:\\LEAF"});
  std::string next = WinPath(idx);
  // Built from the inside out: n12 includes the leaf, n11 includes n12 and so on, so that next
  // finally names n1.
  for (int i = 12; i >= 1; --i) {
    const std::string dir = root_ + "/n" + std::to_string(i);
    test::WriteFile(dir + "/KELM.CFG", "INCLUDE " + next + "\r\n");
    next = WinPath(dir);
  }
  Db_Set_Folder(next);
  Db_Open(false, kShareReaders);
  EXPECT_EQ(Db_Link_Count(), 0);
  Clear();
  Db_Close();

  // The same index named twice is linked once.
  const std::string twice = root_ + "/twice";
  // Three lines in one file: a normal INCLUDE, one behind '*' that counts as a remark, and one
  // with a leading tab and small letters. The last is recognised but names the folder already
  // linked.
  test::WriteFile(twice + "/KELM.CFG", "INCLUDE " + WinPath(idx) + "\r\n* INCLUDE x\r\n\tinclude " + WinPath(idx) +
                                           "\r\n");
  Db_Set_Folder(WinPath(twice));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Db_Link_Count(), 1);
  Db_Close();
}

TEST_F(DatabaseTest, MovedIndexCorrectsDriveAndPathToDocs) {
  const std::string dir = MakeIndex("moved");
  AddDocs(dir, {"C:\\DOCS\\A.TXT", "\\\\SRV\\X\\B.TXT"});
  // The second drive letter maps to the folder that holds the test's files, so the same index can
  // be opened as if it had been moved from C: to E:.
  ASSERT_TRUE(plat::SetDriveRoot('E', root_));
  Db_Set_Folder("E:\\MOVED\\");
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  TDocumentRecord r;
  Db_Read_Doc_Record(r, 1);
  // The header says C: while the index was opened on E:, so a name on C: is given out with E:. A
  // network path has no drive letter and stays as stored.
  EXPECT_EQ(r.Name().view(), "E:\\DOCS\\A.TXT");
  Db_Read_Doc_Record(r, 2);
  EXPECT_EQ(r.Name().view(), "\\\\SRV\\X\\B.TXT");
  Db_Close();

  // A share map turns the drive correction off.
  test::WriteFile(dir + "/KELM.NET", "C:\\DOCS\t\\\\SRV\\DOCS\r\n");
  Db_Set_Folder("E:\\MOVED\\");
  Db_Open(false, kShareReaders);
  Db_Read_Doc_Record(r, 1);
  EXPECT_EQ(r.Name().view(), "C:\\DOCS\\A.TXT");
  ASSERT_EQ(DbState().share_map.size(), 1u);
  EXPECT_EQ(DbState().share_map[0].local_path.view(), "C:\\DOCS");
  EXPECT_EQ(DbState().share_map[0].unc_path.view(), "\\\\SRV\\DOCS");
  Db_Close();
  // The map has to go before the next case, since it would hold back a correction there too.
  plat::DeleteFile("E:\\MOVED\\KELM.NET");

  test::WriteFile(dir + "/KELM.CFG", "PATHTODOCS f:\\cd\r\n");
  Db_Set_Folder("E:\\MOVED\\");
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Db_Read_Doc_Record(r, 1);
  // The documents folder takes the place of the drive: "C:" gives way to "F:\CD", and the rest of
  // the name follows. Db_Folder then also gives this folder and not that of the index.
  EXPECT_EQ(r.Name().view(), "F:\\CD\\DOCS\\A.TXT");
  EXPECT_EQ(Db_Folder().view(), "F:\\CD\\");
  Db_Close();
}

// With PATHTODOCS the option files (KELM.SET, the synonyms, the fields) are
// the documents folder's; those beside the index files stay unread.
TEST_F(DatabaseTest, OptionFilesComeFromThePathToDocsFolder) {
  const std::string dir = MakeIndex("cdindex");
  const std::string docs = root_ + "/cddocs";
  // The two files switch off different options, so the values of print and copy tell which file
  // was read.
  test::WriteFile(docs + "/KELM.SET", "NOPRINT\r\n");
  test::WriteFile(dir + "/KELM.SET", "NOCOPY\r\n");
  test::WriteFile(dir + "/KELM.CFG", "PATHTODOCS " + WinPath(docs) + "\r\n");
  static std::string synonyms_from;
  const DbSteps saved = Db_Steps();
  Db_Steps().open_synonyms = [](std::string_view folder) { synonyms_from = std::string(folder); };
  Database_Open(WinPath(dir), false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_FALSE(Def_Options().print) << "the documents folder's KELM.SET";
  EXPECT_TRUE(Def_Options().copy) << "the index folder's KELM.SET is not read";
  std::string want = WinPath(docs);
  for (char& c : want) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(synonyms_from, want);
  EXPECT_EQ(Db_Folder().view(), want);
  Database_Close();
  Db_Steps() = saved;
}

TEST_F(DatabaseTest, BackupRotatesTheNumberedFolders) {
  const std::string dir = MakeIndex("bk");
  // All three numbered folders exist beforehand, so the backup has to drop one. The contents old1
  // to old3 show where each folder went.
  for (int k = 1; k <= 3; ++k) {
    const std::string sub = dir + "/IndexBackups/" + std::to_string(k);
    test::WriteFile(sub + "/KELM.IXA", "old" + std::to_string(k));
  }
  test::WriteFile(dir + "/IndexBackups/3/KELM.IXB", "old3");
  test::WriteFile(dir + "/KELM.LOG", "log");
  Cfg().auto_index_backup = 3;
  // The backup works on the folder in the state, so the index does not have to be open.
  DbState().folder = ShortString(WinPath(dir));
  Db_Backup_Index();
  Cfg().auto_index_backup = 0;
  // Folder 2 moves to 3 and folder 1 to 2, each replacing what was there, and the current index
  // goes into 1. The contents of old3 are gone.
  EXPECT_EQ(test::ReadFile(dir + "/IndexBackups/2/KELM.IXA"), "old1");
  EXPECT_EQ(test::ReadFile(dir + "/IndexBackups/3/KELM.IXA"), "old2");
  EXPECT_EQ(test::ReadFile(dir + "/IndexBackups/1/KELM.IXA"), test::ReadFile(dir + "/KELM.IXA"));
  EXPECT_EQ(test::ReadFile(dir + "/IndexBackups/1/KELM.LOG"), "log");
  EXPECT_EQ(test::ReadFile(dir + "/IndexBackups/1/KELM.CFG"), "");
  EXPECT_FALSE(plat::FileExists(WinPath(dir) + "IndexBackups\\1\\KELM.IXD"));
  const std::string log = test::ReadFile(dir + "/IndexBackups/1/KELM Auto Backup.Log");
  // The 38 characters end just before the time of execution, which differs from run to run.
  EXPECT_EQ(log.substr(0, 38), "Automatic index backup\r\n\r\nExecuted at ");
  EXPECT_EQ(log.find("Error copying"), std::string::npos) << log;
}

TEST_F(DatabaseTest, ReadRunsGiveWhatSingleReadsGive) {
  const std::string dir = MakeIndex("run");
  AddDocs(dir, {"C:\\DOCS\\A.TXT", "\\\\SRV\\X\\B.TXT", "C:\\DOCS\\C.TXT"});
  ASSERT_TRUE(plat::SetDriveRoot('E', root_));
  // Opened from another drive: the names are corrected in runs too.
  Db_Set_Folder("E:\\RUN\\");
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // The generation lets a holder of records notice that they may be out of date. Reading must
  // leave it alone and the close must change it, as both checks at the end show.
  const uint32_t generation = Db_Doc_Record_Generation();
  TDocumentRecord run[3];
  ASSERT_TRUE(Db_Read_Doc_Run(1, 3, run));
  for (int32_t n = 1; n <= 3; ++n) {
    TDocumentRecord one;
    Db_Read_Doc_Record(one, n);
    // The single read serves as the measure, so the corrected names must agree as well as the
    // stored bytes.
    EXPECT_EQ(0, std::memcmp(one.bytes, run[n - 1].bytes, sizeof one.bytes)) << n;
  }
  EXPECT_EQ(run[0].Name().view(), "E:\\DOCS\\A.TXT");
  // Runs that cannot be read in one piece report nothing: the caller reads singly.
  const struct {
    // With 3 documents, 2 to 4 runs past the end, 0 lies before the first number, a count of 0
    // asks for nothing, and the last case is one over the longest run. That one must be refused
    // before any copying, as the buffer holds only 3 records.
    int32_t first, count;
  } refused[] = {{2, 3}, {0, 2}, {1, 0}, {1, kDbDocRunMax + 1}};
  for (const auto& c : refused) {
    EXPECT_FALSE(Db_Read_Doc_Run(c.first, c.count, run)) << c.first << "," << c.count;
    EXPECT_FALSE(Err_Flag()) << c.first << "," << c.count;
  }
  EXPECT_EQ(Db_Doc_Record_Generation(), generation) << "reads change nothing";
  Db_Close();
  EXPECT_NE(Db_Doc_Record_Generation(), generation);
}

// Records read on worker threads, in runs that skip a few numbers and break
// at wider gaps, each handed over once as a single read gives it; in a
// CD-optimised table too (484 bytes, the rest cleared). Where the threads
// cannot read (names this open corrects, a writer's open, a number past the
// end), nothing is reported and the caller reads singly.
TEST_F(DatabaseTest, ReadsOnWorkerThreadsGiveWhatSingleReadsGive) {
  std::vector<std::string> names;
  for (int k = 1; k <= 300; ++k) names.push_back("C:\\MANY\\DOC" + std::to_string(k) + ".TXT");
  const std::string dir = MakeIndex("many");
  AddDocs(dir, names);
  // Descending with gaps of 1 to 9, then ascending, then a repeat.
  std::vector<int32_t> numbers;
  // From 300 the steps are 4 and then 9, giving 300, 296, 287 and so on. Small and wide gaps thus
  // mix within one request.
  for (int32_t n = 300; n >= 1; n -= 1 + n % 9) numbers.push_back(n);
  for (int32_t n = 5; n <= 200; n += 1 + n % 4) numbers.push_back(n);
  // The first number is asked for a second time, and each of its places in the request must get
  // its record.
  numbers.push_back(numbers.front());
  const int32_t count = static_cast<int32_t>(numbers.size());
  auto read_many = [&](const std::vector<int32_t>& which, int32_t parts, std::vector<TDocumentRecord>& out,
                       std::vector<int>& times) {
    out.assign(which.size(), TDocumentRecord{});
    times.assign(which.size(), 0);
    // The callback may run on several threads at once, so the visits are counted in atomics. The
    // records need no lock, because each call writes only to its own place i.
    std::vector<std::atomic<int>> seen(which.size());
    const bool ok = Db_Read_Doc_Many(which.data(), static_cast<int32_t>(which.size()), parts, 4,
                                     [&](int32_t, int32_t i, const TDocumentRecord& r) {
                                       out[static_cast<size_t>(i)] = r;
                                       seen[static_cast<size_t>(i)].fetch_add(1);
                                     });
    for (size_t i = 0; i < which.size(); ++i) times[i] = seen[i].load();
    return ok;
  };
  auto expect_as_single = [&](const char* what) {
    // The same request is split in different ways, and the outcome may not depend on the number of
    // parts.
    for (int32_t parts : {1, 3, 16}) {
      std::vector<TDocumentRecord> many;
      std::vector<int> times;
      ASSERT_TRUE(read_many(numbers, parts, many, times)) << what << ", " << parts << " parts";
      EXPECT_FALSE(Err_Flag()) << what;
      for (int32_t i = 0; i < count; ++i) {
        TDocumentRecord one;
        Db_Read_Doc_Record(one, numbers[static_cast<size_t>(i)]);
        // Exactly one visit for each place shows that no record is left out or handed over twice
        // where two parts meet.
        EXPECT_EQ(times[static_cast<size_t>(i)], 1) << what << ", " << i;
        EXPECT_EQ(0, std::memcmp(one.bytes, many[static_cast<size_t>(i)].bytes, sizeof one.bytes))
            << what << ", " << parts << " parts, record " << numbers[static_cast<size_t>(i)];
      }
    }
  };
  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  expect_as_single("full records");
  std::vector<TDocumentRecord> many;
  std::vector<int> times;
  std::vector<int32_t> past = numbers;
  // A single number beyond the 300 documents, in the middle of good ones, makes the whole request
  // fail.
  past[past.size() / 2] = 301;
  EXPECT_FALSE(read_many(past, 3, many, times)) << "a number past the end";
  // The error flag stays clear, so the caller can go on with single reads without first clearing
  // an error.
  EXPECT_FALSE(Err_Flag());
  // A sink that throws on a worker thread (no memory for a record's texts)
  // ends the read as a failure, not the process.
  EXPECT_FALSE(Db_Read_Doc_Many(numbers.data(), count, 3, 4, [](int32_t, int32_t i, const TDocumentRecord&) {
    if (i == 7) throw std::bad_alloc();
  }));
  EXPECT_FALSE(Err_Flag());
  Db_Close();

  // Opened from another drive: the names are corrected, on the caller's thread only.
  ASSERT_TRUE(plat::SetDriveRoot('E', root_));
  Db_Set_Folder("E:\\MANY\\");
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_FALSE(read_many(numbers, 3, many, times)) << "names this open corrects";
  EXPECT_FALSE(Err_Flag());
  Db_Close();

  // The updater's own open reads through a view of the table.
  Db_Set_Folder(WinPath(dir));
  Db_Open(true, kShareUpdate);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_FALSE(read_many(numbers, 3, many, times)) << "a writer's open";
  EXPECT_FALSE(Err_Flag());
  Db_Close();

  // CD-optimised: 484-byte records, the rest cleared.
  const std::string ixc = test::ReadFile(dir + "/KELM.IXC");
  std::string packed;
  // Cuts every record to its first 484 bytes, so record k starts at k * 484. The threads have to
  // use the open index's record size for their positions.
  for (size_t k = 0; k < names.size(); ++k) packed += ixc.substr(k * 612, 484);
  test::WriteFile(dir + "/KELM.IXC", packed);
  std::string ixb = test::ReadFile(dir + "/KELM.IXB");
  ixb[TIndexHeader::kPacked] = 1;
  test::WriteFile(dir + "/KELM.IXB", ixb);
  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  ASSERT_EQ(Db_Record_Size(), 484);
  expect_as_single("CD-optimised records");
  Db_Close();
}

TEST_F(DatabaseTest, ReadPastTheTableIsAnError) {
  const std::string dir = MakeIndex("idx");
  AddDocs(dir, {"C:\\ONE"});
  Db_Set_Folder(WinPath(dir));
  Db_Open(false, kShareReaders);
  TDocumentRecord r;
  // The table has one record. Reading number 2 must set the error and also leave r empty, so that
  // a caller who misses the error does not work on old contents.
  Db_Read_Doc_Record(r, 2);
  EXPECT_TRUE(Err_Flag());
  EXPECT_TRUE(r.Empty());
  // The flag is still set from the read above. Without clearing it, the check for number 0 would
  // pass whatever that read did.
  Clear();
  Db_Read_Doc_Record(r, 0);
  EXPECT_TRUE(Err_Flag());
  Db_Close();
}

}  // namespace
}  // namespace kelm
