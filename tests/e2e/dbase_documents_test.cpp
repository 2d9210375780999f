// dBASE and FoxPro tables through the exported interface: CREATE lists every
// live record of a table (or every non-empty memo field, in memo mode) as a
// document named by the table and the record, finds the words of its fields
// and memos, and opens a found record to its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_folder_index.h"
#include "tests/support/dbf_writer.h"
#include "tests/support/test_env.h"

namespace {

using namespace kelm;
using e2e::Win;
using test::DbfField;

const std::vector<DbfField> kFields = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}, {"CITY", 'C', 8}};

class DbaseDocumentsTest : public e2e::FolderIndexTest {
 protected:
  void SetUp() override {
    FolderIndexTest::SetUp();
    // dBASE III with a .DBT memo, dBASE IV and FoxPro with an .FPT memo.
    test::WriteFile(docs_ + "/ships.dbf",
                    test::Table(0x83, kFields,
                                {test::Row(kFields, {"Aurora", "1", "Bergen"}), test::Row(kFields, {"Borealis", "", "Tromso"}),
                                 test::Row(kFields, {"Sunken", "2", "Nowhere"}, '*')}));
    test::WriteFile(docs_ + "/ships.dbt", test::Dbt3({"cargo of herring\r\nand salt", "wreckword"}));
    test::WriteFile(docs_ + "/crews.dbf", test::Table(0x8B, kFields, {test::Row(kFields, {"Hilda", "1", "Bodo"})}));
    test::WriteFile(docs_ + "/crews.dbt", test::Dbt4({"navigator since spring"}));
    test::WriteFile(docs_ + "/ports.dbf", test::Table(0xF5, kFields, {test::Row(kFields, {"Narvik", "8", "Nordland"})}));
    test::WriteFile(docs_ + "/ports.fpt", test::Fpt({"iron ore quay"}));
  }
  // The text of result 1, which must be a record.
  std::string OpenFirst(std::string* path) {
    int16_t format = 0;
    const std::string text = FolderIndexTest::OpenFirst(path, &format);
    EXPECT_EQ(format, 23);
    return text;
  }
};

TEST_F(DbaseDocumentsTest, RecordsOfAutomaticTablesAreDocuments) {
  test::WriteFile(docs_ + "/broken.dbf", "\x30" + std::string(40, 'g'));
  Create("Version 6\r\nFORMATS ASCII DBASEIII\r\nAUTO docs\\*.DBF\r\n");
  struct Case {
    const char* word;
    const char* name;  // the end of the stored name
    const char* text;
  } cases[] = {
      {"herring", "\\docs\\ships.dbf      1", "NAME:        Aurora     NOTE:        cargo of herring  and salt CITY:        Bergen   "},
      {"tromso", "\\docs\\ships.dbf      2", "NAME:        Borealis   NOTE:         CITY:        Tromso   "},
      {"navigator", "\\docs\\crews.dbf      1", "NAME:        Hilda      NOTE:        navigator since spring CITY:        Bodo     "},
      {"quay", "\\docs\\ports.dbf      1", "NAME:        Narvik     NOTE:        iron ore quay CITY:        Nordland "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(Found(c.word), 1);
    std::string path;
    const std::string text = OpenFirst(&path);
    EXPECT_NE(path.find(c.name), std::string::npos) << path;
    EXPECT_EQ(text, c.text);
  }
  // A table that cannot be read is named in the run's report.
  const std::vector<std::string> report = messages_.Report();
  const auto skipped = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("Not indexed - dBASE table of a version not read (Visual FoxPro, dBASE 7): ");
  });
  ASSERT_NE(skipped, report.end());
  EXPECT_TRUE(skipped->ends_with("\\docs\\broken.dbf")) << *skipped;
  // A deleted record is no document.
  EXPECT_EQ(Found("wreckword"), 0);
  EXPECT_EQ(Found("nowhere"), 0);
}

// Visual FoxPro tables (versions 0x30 and 0x31) python3-dbf writes:
// the reader refuses them, each gets its line, and a run of nothing else
// ends with the error of a run that indexed nothing.
TEST_F(DbaseDocumentsTest, TablesTheReaderRefusesAreNamedAndNothingIndexedIsAnError) {
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-dbf";
  const std::string vfp = idx_ + "/vfp";
  std::filesystem::create_directories(vfp);
  test::WriteFile(idx_ + "/make.py",
                  "import dbf, sys\n"
                  "t = dbf.Table(sys.argv[1] + '/crew.dbf', 'name C(20); note M', dbf_type='vfp')\n"
                  "t.open(dbf.READ_WRITE)\n"
                  "t.append(('Quillon', 'harbour pilot'))\n"
                  "t.close()\n"
                  "t = dbf.Table(sys.argv[1] + '/dock.dbf', 'name C(20); seq I', dbf_type='vfp')\n"
                  "t.open(dbf.READ_WRITE)\n"
                  "t.append(('Wavecrest', 1))\n"
                  "t.close()\n"
                  // python3-dbf writes no autoincrement field: version 0x31 as
                  // the format lays it down, the second field's flags 0x0C
                  // with its next value (2) and step (1).
                  "b = bytearray(open(sys.argv[1] + '/dock.dbf', 'rb').read())\n"
                  "b[0] = 0x31\n"
                  "f = 32 + 32\n"
                  "b[f + 18] = 0x0C\n"
                  "b[f + 19:f + 24] = (2).to_bytes(4, 'little') + bytes([1])\n"
                  "open(sys.argv[1] + '/dock.dbf', 'wb').write(b)\n");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + idx_ + "/make.py " + vfp).c_str()), 0);
  const std::string crew = test::ReadFile(vfp + "/crew.dbf"), dock = test::ReadFile(vfp + "/dock.dbf");
  ASSERT_EQ(crew[0], '\x30');
  ASSERT_EQ(dock[0], '\x31');
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nFORMATS ASCII DBASEIII\r\nAUTO vfp\\*.DBF\r\n");
  EXPECT_NE(Zud("CREATE").find("Nothing could be indexed - Not indexed - dBASE table of a version not read"),
            std::string::npos);
  const std::vector<std::string> report = messages_.Report();
  for (const char* table : {"\\vfp\\crew.dbf", "\\vfp\\dock.dbf"})
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [&](const std::string& line) {
                              return line.starts_with("Not indexed - dBASE table of a version not read") &&
                                     line.ends_with(table);
                            }),
              1)
        << table;
  EXPECT_NE(std::find(report.begin(), report.end(),
                      "2 documents not indexed - unreadable, unsupported, encrypted or empty"),
            report.end());
}

TEST_F(DbaseDocumentsTest, MemoModeMakesEachMemoADocumentTitledByAField) {
  Create("Version 6\r\nFORMATS ASCII DBASEIII\r\nDBASEIII docs\\*.DBF IDENT CITY\r\n");
  ASSERT_EQ(Found("herring"), 1);
  std::string path;
  EXPECT_EQ(OpenFirst(&path), "cargo of herring  and salt ");
  EXPECT_NE(path.find("\\docs\\ships.dbf      1 NOTE BERGEN"), std::string::npos) << path;
  // Fields other than the memo are not in the memo's document.
  EXPECT_EQ(Found("aurora"), 0);
  ASSERT_EQ(Found("quay"), 1);
  EXPECT_EQ(OpenFirst(&path), "iron ore quay ");
  EXPECT_NE(path.find("\\docs\\ports.dbf      1 NOTE NORDLAND"), std::string::npos) << path;
}

TEST_F(DbaseDocumentsTest, AnUpdateFindsAChangedTable) {
  Create("Version 6\r\nFORMATS ASCII DBASEIII\r\nDBASEIII docs\\*.DBF FULLREC\r\n");
  ASSERT_EQ(Found("bergen"), 1);
  Close_Find(err_);
  Close_Database(err_);
  const std::string table = docs_ + "/ships.dbf";
  const auto before = std::filesystem::last_write_time(table);
  test::WriteFile(table, test::Table(0x83, kFields, {test::Row(kFields, {"Aurora", "1", "Alesund"})}));
  std::filesystem::last_write_time(table, before + std::chrono::seconds(10));
  // The table's date is every record's stamp: a new date reads the table again.
  ASSERT_EQ(Zud("UPDATE"), "");
  Open_Database(Win(idx_).c_str(), 0, err_);
  EXPECT_EQ(Found("aurora"), 1);
  EXPECT_EQ(Found("bergen"), 0);
  EXPECT_EQ(Found("alesund"), 1);
  EXPECT_EQ(Found("tromso"), 0);
}

}  // namespace
