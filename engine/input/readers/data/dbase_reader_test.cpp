/*
 * Exercises the dBASE and FoxPro reader end to end on table and memo bytes built in memory and
 * written to temporary folders. The usual path through a test is the scan's own: open a table,
 * walk its records to collect document names and stamps, then open a document by one of those
 * names and compare its codes up to the closing 26. The helpers share the reader state from Rdr()
 * and the instance's single open table, so the table is closed before documents are read. Expected
 * strings are literal codes: 14 is a paragraph end and 26 the end of the document.
 */
#include "engine/input/readers/data/dbase_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file.h"
#include "tests/support/dbf_writer.h"
#include "tests/support/input_fixture.h"
#include "tests/support/office_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using test::Be32;
using test::Dbt3;
using test::Dbt4;
using test::Fpt;
using test::Le16;
using test::Le32;
using test::Row;
using test::ShowBytes;
using test::Table;
using Field = test::DbfField;

// Writes the table (and memo file) into a fresh folder; the table's path.
ShortString Files(const std::string& table, const std::string& memo = {}, const std::string& memo_name = "T.DBT",
                  const std::string& folder_name = "") {
  std::string dir = test::MakeTempDir("dbf");
  if (!folder_name.empty()) dir += "/" + folder_name;
  test::WriteFile(dir + "/T.DBF", table);
  // With an empty `memo` no memo file is written, which is how the cases of a missing one are
  // made. The name matters because the reader derives it from the table's: T.DBT for dBASE, T.FPT
  // for FoxPro.
  if (!memo.empty()) test::WriteFile(dir + "/" + memo_name, memo);
  return ShortString(*plat::NativeToWin(dir + "/T.DBF"));
}

// The codes of a record document from its first through the 26.
std::string Read(const ShortString& name, uint16_t options, int16_t* result = nullptr) {
  // Both must be set before the open: Open_Record takes the mode from Rdr().Options, and in memo
  // mode it also demands a memo field's name after the record number.
  Rdr().Format = kFmtDbase;
  Rdr().Options = options;
  const int16_t r = Line_Open_Document(name);
  if (result) *result = r;
  std::string text;
  if (r == 0) {
    // The open leaves the first code in CurrentChar, so it is taken before any step forward. The
    // 26 is kept in the text, which is why expected strings end in \x1a. The count bounds the
    // loop, so a document that never gives a 26 fails its test and does not hang it.
    text += static_cast<char>(Rdr().CurrentChar);
    for (int i = 0; i < 1000000 && Rdr().CurrentChar != 26; ++i) {
      Line_Next_Char();
      text += static_cast<char>(Rdr().CurrentChar);
    }
  }
  Line_Close_Document();
  return text;
}

// The names the scanner would list (memo fields 1.. in memo mode).
std::vector<std::string> Names(const ShortString& table, uint16_t options, std::string_view title = {}) {
  std::vector<std::string> out;
  // EXPECT, as ASSERT cannot be used in a function that returns a value. When the open fails no
  // table is open, the loop below ends at once and the list is empty.
  EXPECT_EQ(Dbf_Open_Table(table, options, title), kDbfOk);
  while (Dbf_Read_Next_Record(true)) {
    if (options & kOptFullRec) {
      out.push_back(Dbf_Record_Name(0).str());
    } else {
      // Two filters: the name is empty when the field holds no block number, and for dBASE IV and
      // FoxPro the stamp is 0 when the block lies outside the memo file. A dBASE III stamp is the
      // block number itself, so there the name alone decides.
      for (int g = 1; g <= Dbf_Memo_Count(); ++g)
        if (!Dbf_Record_Name(g).empty() && Dbf_Record_Time_Stamp(g) != 0) out.push_back(Dbf_Record_Name(g).str());
    }
  }
  Dbf_Close_Table();
  return out;
}

// The memo stands between two text fields, so the field after it shows that the text goes on
// correctly once a memo ends. The record takes 1 + 8 + 10 + 6 = 25 bytes.
const std::vector<Field> kPeople = {{"NAME", 'C', 8}, {"NOTE", 'M', 10}, {"CITY", 'C', 6}};

TEST(DbaseReaderTest, OpenResults) {
  const std::string good = Table(0x03, {{"NAME", 'C', 4}}, {" abcd"});
  std::string past_record = good;
  // The field starts at 1, after the deletion byte, and ends at 1 + 4 = 5, which is past 3.
  past_record[10] = 3;  // record length 3 for a field of 4
  std::string no_record = good;
  no_record[10] = 0;
  std::string long_header = good;
  // This is the high byte, so the length becomes at least 0x1000 = 4096. The descriptors still
  // read well; only the comparison with the file size after them refuses the table.
  long_header[9] = 0x10;  // header length past the file
  // Inside this test the name Row means this struct and not the record builder, so records are
  // literal strings whose first blank marks them live. The cuts are chosen by offset: 20 bytes end
  // inside the header, 50 inside the descriptor at 32 to 63, and 64 just before the byte 13 that
  // should follow it. Version 0x8B passes because the memo bit is masked off first, leaving 0x83.
  struct Row {
    const char* label;
    std::string table;
    std::string memo;
    int16_t result;
  } rows[] = {
      {"dBASE III", good, "", kDbfOk},
      {"version 0x30 (Visual FoxPro)", Table(0x30, {{"NAME", 'C', 4}}, {" abcd"}), "", kDbfBadVersion},
      {"version 0x04", Table(0x04, {{"NAME", 'C', 4}}, {" abcd"}), "", kDbfBadVersion},
      {"header shorter than 32 bytes", good.substr(0, 20), "", kDbfShortHeader},
      {"descriptor cut short", good.substr(0, 50), "", kDbfShortField},
      {"no descriptor end", good.substr(0, 64), "", kDbfShortField},
      {"field past the record", past_record, "", kDbfShortField},
      {"record length 0", no_record, "", kDbfShortHeader},
      {"header length past the file", long_header, "", kDbfShortHeader},
      {"0x83 without its memo file", Table(0x83, kPeople, {}), "", kDbfNoMemoFile},
      {"0x83 with its memo file", Table(0x83, kPeople, {}), Dbt3({}), kDbfOk},
      {"0x8B (dBASE IV memos)", Table(0x8B, kPeople, {}), Dbt4({}), kDbfOk},
      {"0xF5 without .FPT", Table(0xF5, kPeople, {}), "", kDbfNoMemoFile},
  };
  for (const auto& row : rows) {
    const ShortString table = Files(row.table, row.memo);
    EXPECT_EQ(Dbf_Open_Table(table, 0), row.result) << row.label;
    Dbf_Close_Table();
  }
  EXPECT_EQ(Dbf_Open_Table(ShortString("C:\\no\\such\\T.DBF"), 0), kDbfCannotOpen);
  // Memo_Path asks for T.FPT while the file on disk is t.fpt; the reader does no case matching
  // itself and relies on the platform's file open for it.
  const ShortString fox = Files(Table(0xF5, kPeople, {}), Fpt({}), "t.fpt");
  EXPECT_EQ(Dbf_Open_Table(fox, 0), kDbfOk) << "the memo file is found in any case";
  Dbf_Close_Table();
}

TEST(DbaseReaderTest, RecordModeNamesAndText) {
  std::vector<std::string> records;
  for (int i = 1; i <= 7; ++i) records.push_back(Row(kPeople, {"n" + std::to_string(i), "", "c"}));
  // Only record 7 points at a memo, block 1; the six before it have an empty NOTE.
  records[6] = Row(kPeople, {"Ann", "1", "Oslo"});
  const ShortString table = Files(Table(0x83, kPeople, records), Dbt3({"A\r\nB"}));
  const std::vector<std::string> names = Names(table, kOptFullRec);
  ASSERT_EQ(names.size(), 7u);
  // Record 7, no title field: the path, a blank, five blanks and 7, a blank.
  EXPECT_EQ(names[6], table.str() + " " + "     7" + " ");
  // The memo, not the last field, holding A CR LF B, reads as A 14 32 B 14.
  EXPECT_EQ(Read(ShortString(names[6]), kOptFullRec),
            "NAME:        Ann     \x0eNOTE:        A\x0e B\x0e" "CITY:        Oslo  \x1a")
      << ShowBytes(Read(ShortString(names[6]), kOptFullRec));
  // An empty memo field gives only its label.
  EXPECT_EQ(Read(ShortString(names[0]), kOptFullRec), "NAME:        n1      \x0eNOTE:        \x0e" "CITY:        c     \x1a");
  // Without the trailing blank the name still opens.
  EXPECT_EQ(Read(ShortString(table.str() + "      2"), kOptFullRec).substr(0, 16), "NAME:        n2 ");
}

TEST(DbaseReaderTest, TitleField) {
  const std::vector<Field> fields = {{"ID", 'N', 3}, {"NOTE", 'M', 10}, {"SUBJECT", 'C', 30}};
  const ShortString table = Files(Table(0x83, fields, {Row(fields, {"12", "", "Quarterly results of the north"})}), Dbt3({}));
  // Named by IDENT; without IDENT the first field that is not a memo; cut to 20.
  EXPECT_EQ(Names(table, kOptFullRec | kOptIdent, "subject"),
            std::vector<std::string>{table.str() + "      1 QUARTERLY RESULTS OF"});
  // No field is named, so ID, the first that is not a memo, gives the title. Its whole width of 3
  // is used, hence the blank after 12.
  EXPECT_EQ(Names(table, kOptFullRec | kOptIdent), std::vector<std::string>{table.str() + "      1 12 "});
  // A name that matches no field falls back to the same first field and is not an error.
  EXPECT_EQ(Names(table, kOptFullRec | kOptIdent, "MISSING"), std::vector<std::string>{table.str() + "      1 12 "});
  EXPECT_EQ(Names(table, kOptFullRec), std::vector<std::string>{table.str() + "      1 "});
  // A title that reads as another path form, or holds control bytes, still
  // names its record.
  for (const std::string& title : {std::string("see mail.eml[2]"), std::string("x.msg (y) [z]"), std::string("pack.zip (a.txt)"), std::string("a\0b\x1a\x0d", 5)}) {
    // Titles are part of the name only for display: Open_Record stops reading a record-mode name
    // after the number, so whatever follows cannot change which record opens.
    const ShortString t = Files(Table(0x83, fields, {Row(fields, {"1", "", title})}), Dbt3({}));
    const std::vector<std::string> names = Names(t, kOptFullRec | kOptIdent, "SUBJECT");
    ASSERT_EQ(names.size(), 1u);
    // The length 3 is needed because the set starts with a zero byte, which would end a plain C
    // string.
    EXPECT_EQ(names[0].find_first_of(std::string("\0\x1a\x0d", 3)), std::string::npos);
    int16_t result = -1;
    // The name holds the title in upper case, but the text keeps the field's own case. Labels are
    // upper case too, so the lower-case letter sought can only come from the SUBJECT value.
    EXPECT_NE(Read(ShortString(names[0]), kOptFullRec, &result).find(title.substr(0, 1)), std::string::npos);
    EXPECT_EQ(result, 0) << names[0];
  }
}

TEST(DbaseReaderTest, MemoModeDocumentsPerMemoField) {
  const std::vector<Field> fields = {{"NAME", 'C', 4}, {"BODY", 'M', 10}, {"EXTRA", 'M', 10}};
  const ShortString table = Files(Table(0x83, fields,
                                        {Row(fields, {"one", "1", "   "}), Row(fields, {"two", "x", "2"}),
                                         Row(fields, {"del", "1", "2"}, '*')}),
                                  Dbt3({"first memo", "second\rmemo"}));
  const std::vector<std::string> names = Names(table, 0);
  // Blanks or no number in a memo field give no document; a deleted record none.
  ASSERT_EQ(names, (std::vector<std::string>{table.str() + "      1 BODY ", table.str() + "      2 EXTRA "}));
  EXPECT_EQ(Read(ShortString(names[0]), 0), "first memo\x1a");
  EXPECT_EQ(Read(ShortString(names[1]), 0), "second\x0ememo\x1a");
  // The dBASE III stamp is the block number.
  ASSERT_EQ(Dbf_Open_Table(table, 0), kDbfOk);
  ASSERT_TRUE(Dbf_Read_Next_Record(true));
  ASSERT_TRUE(Dbf_Read_Next_Record(true));
  // The argument is the memo field's index, not the record: EXTRA is the second memo field and
  // holds block 2 in the current record 2.
  EXPECT_EQ(Dbf_Record_Time_Stamp(2), 2);
  EXPECT_FALSE(Dbf_Read_Next_Record(true)) << "the deleted record is passed over, then the end";
  Dbf_Close_Table();
  int16_t result = -1;
  // A deleted record, a memo field that is not there, a bad number: refused.
  for (const std::string& bad : {table.str() + "      3 BODY ", table.str() + "      1 NOTHING ",
                                 table.str() + "      x BODY ", table.str() + "      9 BODY ", table.str() + "      1"}) {
    // Two more refusals are covered: record 9 lies past the end of the table, and a name that
    // stops after the number is enough only in record mode.
    Read(ShortString(bad), 0, &result);
    EXPECT_EQ(result, 1) << bad;
  }
  EXPECT_EQ(Dbf_Table_Path().str(), "") << "a refused record leaves no table open";
}

TEST(DbaseReaderTest, DbaseFourAndFoxProMemos) {
  const std::vector<Field> fields = {{"NAME", 'C', 4}, {"NOTE", 'M', 10}};
  const std::vector<std::string> records = {Row(fields, {"a", "1"}), Row(fields, {"b", "2"})};
  // The length is given explicitly as 13 and is checked as the stamp below. The \x8d is the byte
  // 141 that the reader drops, and the \x1a tests that a memo with a stored length does not end at
  // a 26.
  const std::string memo1 = std::string("caf\xe9\r\nbar\x8dz\x1aq", 13);
  // The block numbers follow from the block size, with the first memo at byte 512: 1 x 512, 8 x 64
  // or 4 x 128. Each memo with its 8-byte header fits one block, so the second takes the next
  // number.
  struct Case {
    const char* label;
    uint8_t version;
    std::string memo;
    const char* memo_name;
    int blocks[2];
  } cases[] = {
      {"dBASE IV", 0x8B, Dbt4({memo1, "second"}), "T.DBT", {1, 2}},
      {"FoxPro, 64-byte blocks", 0xF5, Fpt({memo1, "second"}), "T.FPT", {8, 9}},
      {"FoxPro, 128-byte blocks", 0xF5, Fpt({memo1, "second"}, 128), "T.FPT", {4, 5}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows = {Row(fields, {"a", std::to_string(c.blocks[0])}),
                                           Row(fields, {"b", std::to_string(c.blocks[1])})};
    const ShortString table = Files(Table(c.version, fields, rows), c.memo, c.memo_name);
    const std::vector<std::string> names = Names(table, 0);
    ASSERT_EQ(names.size(), 2u) << c.label;
    // CR a paragraph end, LF and 26 blanks, 141 nothing: by length, not by 26.
    EXPECT_EQ(Read(ShortString(names[0]), 0), "caf\xe9\x0e bar" "z q\x1a") << c.label;
    EXPECT_EQ(Read(ShortString(names[1]), 0), "second\x1a") << c.label;
    // The stamp is the memo's length.
    ASSERT_EQ(Dbf_Open_Table(table, 0), kDbfOk);
    ASSERT_TRUE(Dbf_Read_Next_Record(true));
    // The stamp counts bytes in the file, so it is 13 although the document gives only 12 codes
    // before its 26.
    EXPECT_EQ(Dbf_Record_Time_Stamp(1), 13) << c.label;
    Dbf_Close_Table();
    Rdr().Format = kFmtDbase;
    Rdr().Options = 0;
    ASSERT_EQ(Line_Open_Document(ShortString(names[1])), 0);
    // Read at open time through field 0, which stands for the memo that Open_Record made current.
    // It must equal the stamp the scan gets for the same memo, here the 6 bytes of "second".
    EXPECT_EQ(Rdr().DocumentTimeStamp, 6) << c.label;
    Line_Close_Document();
  }
}

TEST(DbaseReaderTest, LockFieldGivesTheStampAndNoText) {
  for (const char* lock : {"_DBASELOCK", "DBASELOCK"}) {
    const std::vector<Field> fields = {{lock, 'C', 8}, {"NAME", 'C', 4}};
    // The stamp is the first two bytes of the lock field, little-endian: 0x34 0x12 gives 0x1234.
    // The six zero bytes fill the field's width of 8.
    std::string r1 = " " + Le16(0x1234) + std::string(6, '\0') + "abcd";
    std::string r2 = " " + Le16(7) + std::string(6, '\0') + "efgh";
    const ShortString table = Files(Table(0x03, fields, {r1, r2}));
    // Both modes must agree, as the lock field is looked at before the mode. The 0 is typed
    // because a braced list in a range loop needs one element type.
    for (uint16_t options : {kOptFullRec, uint16_t{0}}) {
      ASSERT_EQ(Dbf_Open_Table(table, options), kDbfOk);
      std::vector<int32_t> stamps;
      while (Dbf_Read_Next_Record(true)) stamps.push_back(Dbf_Record_Time_Stamp(1));
      Dbf_Close_Table();
      EXPECT_EQ(stamps, (std::vector<int32_t>{0x1234, 7})) << lock;
    }
    // The lock field never enters the field list, yet its length still moves the offset, so NAME
    // is read from byte 9 and not from byte 1.
    EXPECT_EQ(Read(ShortString(table.str() + "      2 "), kOptFullRec), "NAME:        efgh\x1a") << lock;
  }
}

TEST(DbaseReaderTest, TheTableEndsAtItsMarkOrItsLastWholeRecord) {
  const std::vector<Field> fields = {{"NAME", 'C', 4}};
  const std::string whole = Table(0x03, fields, {" aaaa", " bbbb", " cccc"});
  std::string marked = whole;
  // Counted from the end: 1 for the closing mark and 5 for record 3, which lands on that record's
  // deletion byte. In the cut case below, dropping 3 bytes removes the mark and two bytes of
  // record 3, so only two whole records remain.
  marked[whole.size() - 1 - 5] = 26;  // a 26 where record 3 starts
  struct Case {
    const char* label;
    std::string table;
    size_t records;
  } cases[] = {
      {"all three", whole, 3},
      {"without the end mark", whole.substr(0, whole.size() - 1), 3},
      {"the last record cut", whole.substr(0, whole.size() - 3), 2},
      {"a 26 where a record starts", marked, 2},
      {"no record", Table(0x03, fields, {}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(Files(c.table), kOptFullRec).size(), c.records) << c.label;
}

TEST(DbaseReaderTest, ControlBytesOfValuesReadAsBlanks) {
  const std::vector<Field> fields = {{"A", 'C', 6}, {"B", 'C', 2}};
  // The 7 bytes are the deletion byte and the six of field A; the length is explicit because one
  // is zero. The 26 and the 12 become blanks and the zero is left out, so A reads as the five
  // characters "x y z". A 26 passed through would end the document there.
  const ShortString table = Files(Table(0x03, fields, {std::string(" x\x1ay\x0c\0z", 7) + "ok"}));
  EXPECT_EQ(Read(ShortString(table.str() + "      1 "), kOptFullRec), "A:           x y z\x0e" "B:           ok\x1a");
}

TEST(DbaseReaderTest, DamagedMemoPointersStayInTheFile) {
  const std::vector<Field> fields = {{"NOTE", 'M', 10}};
  std::string fpt = Fpt({"short"});
  // Block 8 of 64 bytes starts at 512, and bytes 4-7 of its header hold the big-endian length.
  fpt.replace(512 + 4, 4, Be32(0x7FFFFFF0));  // a length far past the file
  // 4000000000 fits 32 bits, but times 64 it lies far past the file. 99999999999 exceeds
  // 4294967295 even in its first ten digits, so its block reads as 0 and the record gets no name.
  const std::vector<std::string> rows = {Row(fields, {"8"}), Row(fields, {"4000000000"}), Row(fields, {"99999999999"})};
  const ShortString table = Files(Table(0xF5, fields, rows), fpt, "T.FPT");
  const std::string text = Read(ShortString(table.str() + "      1 NOTE "), 0);
  EXPECT_EQ(text.substr(0, 5), "short");
  // What is left is the file after the 512 bytes and the 8-byte memo header, plus 1 for the
  // closing 26.
  EXPECT_EQ(text.size(), fpt.size() - 512 - 8 + 1) << "cut at the end of the file";
  // Blocks past the file: named (the field holds a number) but no stamp, so not listed.
  EXPECT_EQ(Names(table, 0).size(), 1u);
  int16_t result = -1;
  // A block past the file does not refuse the document: it opens with an empty text.
  EXPECT_EQ(Read(ShortString(table.str() + "      2 NOTE "), 0, &result), "\x1a");
  EXPECT_EQ(result, 0);
}

TEST(DbaseReaderTest, FolderWithADotAndABlank) {
  // The first blank after a "." follows "v1.2", which names no file, so Table_Path_End goes on to
  // the blank after T.DBF.
  const ShortString table = Files(Table(0x03, {{"NAME", 'C', 4}}, {" abcd"}), "", "", "v1.2 data");
  const std::vector<std::string> names = Names(table, kOptFullRec);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Read(ShortString(names[0]), kOptFullRec), "NAME:        abcd\x1a");
}

TEST(DbaseReaderTest, CheckpointInsideAMemo) {
  const std::vector<Field> fields = {{"NAME", 'C', 4}, {"NOTE", 'M', 10}};
  const ShortString table = Files(Table(0x83, fields, {Row(fields, {"abc", "1"})}), Dbt3({"alpha beta gamma delta"}));
  Rdr().Format = kFmtDbase;
  Rdr().Options = kOptFullRec;
  ASSERT_EQ(Line_Open_Document(ShortString(table.str() + "      1 ")), 0);
  ShortString token;
  std::vector<std::string> first;
  TDocTag mark{};
  for (int i = 0; i < 40; ++i) {
    // Saved before token 8 is read, so the first token kept is the one that must come first again
    // after the restore. The table is already closed by then; only the position in the memory
    // image is needed.
    if (i == 8) mark = Line_Save_Checkpoint();
    const TTokenKind kind = Line_Next_Token(token, 74);
    if (kind == 2) break;
    if (i >= 8) first.push_back(token.str());
  }
  Line_Restore_Checkpoint(mark);
  std::vector<std::string> again;
  for (int i = 8; i < 40; ++i) {
    if (Line_Next_Token(token, 74) == 2) break;
    again.push_back(token.str());
  }
  Line_Close_Document();
  EXPECT_EQ(first, again);
  // Without this, a text that ended before token 8 would leave two empty lists that compare equal.
  ASSERT_FALSE(first.empty());
}

// python3-dbf, where it is installed, writes tables that read here, and reads
// the tables built here to the same values.
std::string Python(const std::string& script) {
  const std::string dir = test::MakeTempDir("py");
  test::WriteFile(dir + "/s.py", script);
  std::string out;
  // Errors are merged into the output, so a failed import or a traceback shows up in the
  // comparison, while -W ignore keeps warnings out of it. If the process cannot be started the
  // result is empty, which the first check of the test below treats as not installed.
  if (FILE* p = popen(("cd '" + dir + "' && /usr/bin/python3 -W ignore s.py 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(DbaseReaderTest, AgreesWithPythonDbf) {
  if (Python("import dbf\nprint('ok')\n") != "ok\n") GTEST_SKIP() << "python3-dbf is not installed";
  // Tables written by python3-dbf.
  for (const char* kind : {"db3", "fp"}) {
    const std::string dir = test::MakeTempDir("pyt");
    const std::string made = Python(
        "import dbf\n"
        "t = dbf.Table('" + dir + "/people', 'NAME C(12); QTY N(5,0); NOTE M', dbf_type='" + kind + "')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('alpha', 3, 'memo one\\r\\nline two'))\n"
        "t.append(('beta', 4, 'x' * 300))\n"
        "t.append(('gamma', 5, 'gone'))\n"
        "dbf.delete(t[2])\n"
        "t.close()\n");
    // The script prints nothing when it succeeds, so any output is an error message.
    EXPECT_EQ(made, "") << kind;
    const ShortString table(*plat::NativeToWin(dir + "/people.dbf"));
    const std::vector<std::string> names = Names(table, kOptFullRec);
    ASSERT_EQ(names.size(), 2u) << kind;
    EXPECT_EQ(Read(ShortString(names[0]), kOptFullRec),
              "NAME:        alpha       \x0eQTY:             3\x0eNOTE:        memo one\x0e line two\x1a")
        << kind;
    // The memo starts at 58: 13 + 12 + 1 for NAME, 13 + 5 + 1 for QTY and 13 for its own label.
    EXPECT_EQ(Read(ShortString(names[1]), kOptFullRec).find(std::string(300, 'x') + "\x1a"), 58u) << kind;
  }
  // Tables built here, read by python3-dbf.
  const std::vector<Field> fields = {{"NAME", 'C', 6}, {"NOTE", 'M', 10}};
  const ShortString db3 = Files(Table(0x83, fields, {Row(fields, {"one", "1"}), Row(fields, {"two", "2"})}),
                                Dbt3({"first text", "second text"}));
  const ShortString fox = Files(Table(0xF5, fields, {Row(fields, {"one", "8"}), Row(fields, {"two", "9"})}),
                                Fpt({"first text", "second text"}), "T.FPT");
  for (const ShortString& table : {db3, fox}) {
    // Turns the reader's path back into a native one for Python: the drive letter and colon go,
    // and backslashes become slashes.
    std::string native = table.str().substr(2);
    for (char& c : native)
      if (c == '\\') c = '/';
    const std::string read = Python(
        "import dbf\n"
        "t = dbf.Table('" + native + "')\n"
        "t.open()\n"
        "for r in t: print(r.name.strip() + '|' + r.note.strip())\n"
        "t.close()\n");
    EXPECT_EQ(read, "one|first text\ntwo|second text\n") << table.str();
    ASSERT_EQ(Names(table, kOptFullRec).size(), 2u);
    EXPECT_EQ(Read(ShortString(Names(table, kOptFullRec)[1]), kOptFullRec),
              "NAME:        two   \x0eNOTE:        second text\x1a");
  }
}

}  // namespace
}  // namespace kelm
