/*
 * Exercises the field table against a real KELM.FLD in the test folder, comparing the exact bytes
 * after a save. One test takes a file through load, lookup, edit, save and undo; the other starts
 * without a file.
 */
#include "engine/core/config/field_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class FieldsTest : public test::InstanceInFolderTest {
 protected:
  std::string Name(int16_t n) {
    // Room for 20 and 40 characters plus the terminating zero.
    char name[21], a[41], b[41];
    Fld_Get(n, name, a, b);
    return name;
  }
};

TEST_F(FieldsTest, LoadLookupEditSaveAndUndo) {
  const std::string long_query(50, 'Q');
  // Covers a lower-case name, repeated blank lines, a padded name, a query over the 40 limit and a
  // repeated name.
  test::WriteFile(dir_ + "/KELM.FLD", "subject\r\nSUBJECT:\r\nDATE:\r\n\r\n\r\n  to \r\nTO:\r\n" + long_query +
                                          "\r\n\r\nSUBJECT\r\nOTHER\r\nOTHER\r\n");
  Fld_Load();
  ASSERT_EQ(Fld_Count(), 3);
  ShortString a, b;
  EXPECT_TRUE(Qry_Find_Field_Label("SUBJECT", &a, 40, &b, 40));
  EXPECT_EQ(a.view(), "SUBJECT:");  // the first of two equal names
  EXPECT_EQ(b.view(), "DATE:");
  EXPECT_FALSE(Qry_Find_Field_Label("subject", &a, 40, &b, 40));
  EXPECT_TRUE(Qry_Find_Field_Label("TO", &a, 40, &b, 5));
  EXPECT_EQ(b.view(), "QQQQQ");

  Fld_Set(0, "from", "from:", "to:");
  EXPECT_EQ(Name(4), "FROM");
  EXPECT_EQ(Name(5), "");
  Fld_Set(1, "", "", "");
  // Removing field 1 moves TO from 2 to 1 and leaves three of the four fields.
  EXPECT_EQ(Name(1), "TO");
  EXPECT_EQ(Fld_Count(), 3);
  Fld_Save();
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.FLD"), "TO\r\nTO:\r\n" + std::string(40, 'Q') +
                                                     "\r\n\r\nSUBJECT\r\nOTHER\r\nOTHER\r\n\r\nFROM\r\nFROM:\r\nTO:\r\n\r\n");
  // Never saved, so the undo reads TO back from the file.
  Fld_Set(1, "CHANGED", "x", "y");
  Fld_Undo();
  EXPECT_EQ(Name(1), "TO");
  EXPECT_EQ(Fld_Count(), 3);
}

TEST_F(FieldsTest, NoFileIsNoFieldsAndLineEndsCannotShiftTheFile) {
  Fld_Load();
  EXPECT_EQ(Fld_Count(), 0);
  EXPECT_TRUE(Err_Text_String().empty());
  Fld_Set(0, "a\r\nINCLUDE x", "s\r\nq", "e");
  Fld_Set(0, "b", "s2", "e2");
  Fld_Save();
  // CR and LF each become a space, which keeps every value on its own line.
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.FLD"), "A  INCLUDE X\r\nS  Q\r\nE\r\n\r\nB\r\nS2\r\nE2\r\n\r\n");
  Fld_Free();
  Fld_Load();
  ASSERT_EQ(Fld_Count(), 2);
  EXPECT_EQ(Name(2), "B");
}

}  // namespace
}  // namespace kelm
