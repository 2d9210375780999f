/*
 * Pins down what the format registry's searches and names return: which code or position wins when
 * several fit, and how the two external entries look by default and after a rename. The rename
 * test binds state sets of its own, because those two names belong to the instance.
 */
#include "engine/core/config/format_registry.h"

#include <gtest/gtest.h>

#include "engine/core/instance_state.h"

namespace kelm {
namespace {

TEST(FormatRegistry, KeywordSearchesTakeTheLowestPosition) {
  struct Case {
    const char* keyword;
    int code;
  } cases[] = {{"bypass", 1}, {"Q&A", 24}, {"QA", 24}, {"GRAPHIC", 35}, {"INCLUDE", 0}, {"ms", 14}, {"WYSIWYG", 41}};
  for (const auto& c : cases) {
    ShortString k(c.keyword);
    EXPECT_EQ(Fmt_Code_Of_Keyword(k), c.code) << c.keyword;
  }
  EXPECT_EQ(Fmt_Keyword_Of_Code(14).view(), "MANUSCRIPT");
  EXPECT_EQ(Fmt_Keyword_Of_Code(2).view(), "ASCII");
  EXPECT_EQ(Fmt_Keyword_Of_Code(22).view(), "OPENACCESS");
  EXPECT_EQ(Fmt_Keyword_Of_Code(28).view(), "");
  EXPECT_EQ(Fmt_Position_Of_Code(1), 53);
  EXPECT_EQ(Fmt_Position_Of_Code(36), 60);
}

TEST(FormatRegistry, DisplayNamesAndAliases) {
  StateSet set;
  SetCurrentStateSet(&set);
  // Starts at 9 so that the 0 found below must have been written by the call.
  TDocumentFormat code = 9;
  EXPECT_EQ(Fmt_Display_Name(54, &code).view(), "?Format?");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Fmt_Keyword(54, &code).view(), "MS");
  EXPECT_EQ(code, 14);
  EXPECT_EQ(Fmt_Display_Name_Of(11).view(), "External OEM DLL");
  // The display name has 38 characters and is cut to 30; the short name has 7 and is filled with
  // blanks to 11.
  Fmt_Set_External_Names("Outside Reader Module With A Long Name", "Outside");
  EXPECT_EQ(Fmt_Display_Name_Of(11).view(), "Outside Reader Module With A L");
  EXPECT_EQ(Fmt_Short_Name(38).view(), "Outside    ");
  StateSet fresh;
  SetCurrentStateSet(&fresh);
  EXPECT_EQ(Fmt_Short_Name(38).view(), "External   ");
  EXPECT_EQ(Fmt_Short_Name(67).view(), "");
  // Both state sets are locals, so the binding goes before they do.
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
