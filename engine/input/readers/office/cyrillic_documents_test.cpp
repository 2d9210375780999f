// Documents in Cyrillic (tests/fixtures/cyrillic: LibreOffice's Word 97,
// RTF and Excel 97 files, an RTF of \ansicpg1251 and an Outlook message of
// 8-bit strings that names its code page) read by an engine whose code page
// is Windows-1251: every word of the reference text (LibreOffice's, or
// olefile's for the message) is the reader's, letter for letter. The 8-bit
// roads (Word's and Excel's Latin-1 characters, RTF's \'hh bytes in the code
// page of \ansicpg and \fcharset) and the Unicode ones (UTF-16, \uN) land in
// the one code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

constexpr int kCyrillic = 1251;

// Runs of Windows-1251 letters.
std::vector<std::string> Letter_Words(const std::string& text) {
  return test::Words(text, [](uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 || c == 0xA8 || c == 0xB8;
  });
}

std::string Reference(const std::string& name) {
  std::string utf8 = test::ReadFile(test::SourcePath("tests/fixtures/cyrillic/" + name));
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.erase(0, 3);
  std::string out;
  Charset_Convert("UTF-8", utf8, &out, kCyrillic);
  return out;
}

TEST(CyrillicDocumentsTest, LibreOfficeWordsAreTheReadersWords) {
  const struct {
    const char* file;
    int format;
    const char* reference;
  } cases[] = {
      {"letter.doc", 25, "letter.doc.txt"},
      {"letter.rtf", 20, "letter.rtf.txt"},
      {"letter_cp1251.rtf", 20, "letter_cp1251.rtf.txt"},
      {"book97.xls", 52, "book97.xls.txt"},
      {"note_cp1251.msg", 54, "note_cp1251.msg.txt"},
  };
  StateSet set;
  SetCurrentStateSet(&set);
  Sys_Set_Code_Pages(kCyrillic, 866);
  Chr_Init_Code_Pages();
  {
    test::PropertySwitches off(false, false);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file);
      int16_t result = -1;
      const std::string text = test::ReadDocument(test::OfficeFixture(std::string("../cyrillic/") + c.file), c.format, &result);
      EXPECT_EQ(result, 0);
      const std::vector<std::string> want = Letter_Words(Reference(c.reference));
      EXPECT_GE(want.size(), 8u);
      // A workbook's page header and footer follow its cells.
      const std::vector<std::string> got = Letter_Words(text);
      EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::min(got.size(), want.size())), want);
    }
  }
  SetCurrentStateSet(nullptr);
  Sys_Set_Code_Pages(0, 0);
}

}  // namespace
}  // namespace kelm
