#include "engine/core/files/path_forms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(PathFormsTest, ClassificationTable) {
  enum { kZip = 1, kChm = 2, kObd = 4, kDms = 8, kMail = 16, kMsg = 32, kEml = 64 };
  struct Case {
    const char* path;
    int forms;
  } cases[] = {
      {"C:\\DOCS\\PACK.zip (a.txt)", kZip},
      {"C:\\DOCS\\PACK.ZIP", 0},  // no closing parenthesis
      {"C:\\DOCS\\PACK.ZIP (A.TXT) x", 0},
      {"C:\\HELP\\MANUAL.CHM (intro.htm)", kChm},
      {"C:\\B\\BINDER.obd (Sheet1)", kObd},
      {"DMS: 12345", kDms},
      {"dms: 12345", kDms},
      {"DMS:12345", 0},
      {"MAPI: Inbox\\Hello", kMail},
      {"mapi: Inbox\\Hello", kMail},
      {"MAPIX: Inbox\\Hello", 0},
      {"MAPI:Inbox", 0},  // no ": "
      {"C:\\MAPI", 0},
      {"OE5: Inbox[1]", kMail},
      {"INET: imap://x", kMail},
      {"PUBLIC: folder", kMail},
      {"VIM: x", kMail},
      {"CIM: x", kMail},
      {"Inet: Inbox - a (b.txt)   [12-1]", kMail},
      {"PUBLICX: folder", 0},     // a name of seven letters is no system's
      {"INET : x", 0},
      {"x INET: y", 0},
      {"\x81NET: x", 0},
      {"C:\\MAIL\\X.EML[1]", kEml},
      {"C:\\MAIL\\X .EML[1]", 0},  // a blank before ".EML"
      {"C:\\MAIL\\X.EML", 0},      // no "["
      {"C:\\MAIL\\[1]X.EML", 0},   // ".EML" after the last "["
      {"C:\\MAIL\\X.msg[2]", kMsg},
      {"C:\\MAIL\\X .MSG[2]", kMsg},  // the blank rule is the mail file's only
      {"C:\\DOCS\\X.ZIP(A.EML[1])", kZip | kEml},
      {"C:\\DOCS\\X.ZIP(A.MSG[1])", kZip | kMsg},
      {"", 0},
  };
  for (const Case& c : cases) {
    int got = (Path_Is_Zip_Member(c.path) ? kZip : 0) | (Path_Is_Chm_Member(c.path) ? kChm : 0) |
              (Path_Is_Obd_Member(c.path) ? kObd : 0) | (Path_Is_Dms_Item(c.path) ? kDms : 0) |
              (Doc_Is_Mail_Item(c.path) ? kMail : 0) | (Doc_Has_Msg_Part(c.path) ? kMsg : 0) |
              (Doc_Has_Eml_Part(c.path) ? kEml : 0);
    EXPECT_EQ(got, c.forms) << c.path;
  }
}

TEST(PathFormsTest, DisplayNames) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"C:\\DOCS\\REPORT.DOC", "C:\\DOCS\\REPORT.DOC"},
      {"C:\\MAIL\\X.EML[1]", "C:\\MAIL\\X.EML"},
      {"C:\\MAIL\\X.EML [1] ", "C:\\MAIL\\X.EML [1] "},  // does not end with "]": unchanged
      {"C:\\MAIL\\X.MSG\t[3]", "C:\\MAIL\\X.MSG "},  // trimmed before tabs become blanks
      {"MAPI: Inbox\\Hello\tWorld [12]", "MAPI: Inbox\\Hello World"},
      {"MAPI: Inbox\\Hello", "MAPI: Inbox\\Hello"},
      // A mail item's name: its display text, blanks, its key.
      {"INet: Inbox - hello                                                    [0000ABCD]",
       "INet: Inbox - hello"},
      {"OE5: Inbox - a (b.txt)    [7-1]", "OE5: Inbox - a (b.txt)"},
      {"Mapi: Inbox - x [1] (PART.DOC)", "Mapi: Inbox - x"},  // the member stays only after ")"
      {"Mapi: Inbox - x [1] (PART.DOC)  ", "Mapi: Inbox - x [1] (PART.DOC)  "},
      {"INet: [1]", "INet:"},
      {"INet:  [1]", "INet:"},
      {"VIM: (a)[1](b)", "VIM: (a(b))"},
      // An archive member of a mail file moves inside the mail file's parentheses.
      {"C:\\D\\X.ZIP(A.EML)[1](PART.DOC)", "C:\\D\\X.ZIP(A.EML(PART.DOC))"},
      {"C:\\M\\BOX.ZIP (X.EML[2]) (PART.DOC)", "C:\\M\\BOX.ZIP (X.EML[2]) (PART.DOC)"},
      {"C:\\M\\X.EML[2](A.DOC)", "C:\\M\\X.EML"},
      {"C:\\DATA\\TABLE.DBF [17]", "C:\\DATA\\TABLE.DBF"},
      {"C:\\DATA\\A[1]B.DBF[17]", "C:\\DATA\\A"},  // the first "["
      {"C:\\DATA\\TABLE.DBF", "C:\\DATA\\TABLE.DBF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Doc_Display_Name(c.path).view(), c.shown) << c.path;
}

TEST(PathFormsTest, DisplayNamesLoseEveryBlankBeforeTheKey) {
  for (size_t blanks = 0; blanks <= 40; ++blanks) {
    const std::string pad(blanks, ' ');
    EXPECT_EQ(Doc_Display_Name("INet: Inbox - a b" + pad + "[0000ABCD]").view(), "INet: Inbox - a b") << blanks;
    EXPECT_EQ(Doc_Display_Name("C:\\MAIL\\X.EML" + pad + "[1]").view(), "C:\\MAIL\\X.EML") << blanks;
    EXPECT_EQ(Doc_Display_Name("INet:" + pad + " [1]").view(), "INet:") << blanks;
    EXPECT_EQ(Doc_Display_Name("C:\\MAIL\\X.EML[1](" + pad + "A.DOC)").view(), "C:\\MAIL\\X.EML") << blanks;
  }
}

TEST(PathFormsTest, ArchiveMembersConvertFromOem) {
  // OEM 0x81 is u-umlaut (0xFC in ANSI); the archive name stays as it is.
  EXPECT_EQ(Path_Member_Oem_To_Ansi("C:\\\x81.ZIP (\x81.TXT)").view(), "C:\\\x81.ZIP (\xFC.TXT)");
  EXPECT_EQ(Path_Member_Oem_To_Ansi("C:\\\x81.TXT").view(), "C:\\\x81.TXT");
  EXPECT_EQ(Path_Member_Oem_To_Ansi("C:\\X.ZIP\x81)").view(), "C:\\X.ZIP\x81)");
}

// The member and mail-item tests skip the upper-casing where it cannot change
// the answer: they agree with their definitions on the upper-cased path under
// single- and double-byte code pages, whatever bytes the path holds; the shown
// name made without the instance's state is the one made with it.
TEST(PathFormsTest, MemberAndMailTestsAgreeWithTheUpperCasedPath) {
  StateSet set;
  SetCurrentStateSet(&set);
  const std::string alphabet = std::string(".zipZIPchmCHMobdOBD:() aAtTeEnNvVmMoO5[]\t\xb1\xe9\xfd\x82\x9a\xff\x81", 48);
  std::mt19937 rng(7);
  const struct {
    int cp;
    int16_t lang;
  } settings[] = {{kCp1252, kLangEuropean}, {kCp1250, kLangEuropean}, {kCp932, kLangJapanese}, {kCp949, kLangKorean}};
  int members = 0, mail = 0, plain = 0;
  for (const auto& setting : settings) {
    Sys_Set_Code_Pages(setting.cp, kCp437);
    Chr_Init_Code_Pages();
    Lang_Set_Config_Language(setting.lang);
    Lang_Set_Index_Language(setting.lang);
    for (int n = 0; n < 20000; ++n) {
      std::string path;
      if (rng() % 3 == 0) {
        // A mail system's name in any casing, or one byte off.
        static const char* const kNames[] = {"mapi", "Vim", "INet", "public", "cim", "oE5", "in\xe9t", "\x82Vim"};
        path = kNames[rng() % 8];
        for (char& c : path)
          if (rng() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        path += rng() % 4 ? ": " : ":";
      }
      const size_t length = rng() % 24;
      for (size_t i = 0; i < length; ++i) path += alphabet[rng() % alphabet.size()];
      if (rng() % 2) {
        // An extension in any casing, after a lead byte or one byte off.
        static const char* const kExts[] = {".zip", ".Chm", ".OBD", "\x82.zip", ".z\xfdp", ".\x82zip", ".zi"};
        std::string ext = kExts[rng() % 7];
        for (char& c : ext)
          if (rng() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        path.insert(rng() % (path.size() + 1), ext);
      }
      if (rng() % 2) path += ')';
      const ShortString upper = Str_Upper(path);
      const bool ends = !path.empty() && path.back() == ')';
      EXPECT_EQ(Path_Is_Zip_Member(path), ends && Str_Pos(".ZIP", upper.view()) > 0) << path;
      EXPECT_EQ(Path_Is_Chm_Member(path), ends && Str_Pos(".CHM", upper.view()) > 0) << path;
      EXPECT_EQ(Path_Is_Obd_Member(path), ends && Str_Pos(".OBD", upper.view()) > 0) << path;
      members += Path_Is_Zip_Member(path) + Path_Is_Chm_Member(path) + Path_Is_Obd_Member(path);
      const size_t colon = path.find(": ");
      bool known = false;
      if (colon != std::string::npos && colon <= 6)
        for (std::string_view k : {"MAPI", "VIM", "INET", "PUBLIC", "CIM", "OE5"})
          known = known || Str_Upper(path.substr(0, colon)).view() == k;
      EXPECT_EQ(Doc_Is_Mail_Item(path), known) << path;
      mail += known;
      ShortString shown;
      if (Doc_Shown_Name_Plain(path, shown)) {
        EXPECT_EQ(shown.str(), Path_Member_Oem_To_Ansi(Doc_Display_Name(path).view()).str()) << path;
        ++plain;
      }
    }
  }
  EXPECT_GT(members, 100);
  EXPECT_GT(mail, 100);
  EXPECT_GT(plain, 1000);
  SetCurrentStateSet(nullptr);
  Sys_Set_Code_Pages(0, 0);
}

// A result list's names: mail items of ASCII system names are shown without
// the casing state; what needs it (an archive member, a name of other letters,
// a bracket outside a mail item) is left to the stateful forms.
TEST(PathFormsTest, ShownNamesWithoutStateAreTheMailItemsAndPlainPaths) {
  const std::string item = "INet: Inbox - hello (notes.txt)" + std::string(200, ' ') + "   [0000ABCD]";
  ShortString shown;
  ASSERT_TRUE(Doc_Shown_Name_Plain(item, shown));
  EXPECT_EQ(shown.view(), "INet: Inbox - hello (notes.txt)");
  ASSERT_TRUE(Doc_Shown_Name_Plain("C:\\MAIL\\m0001:2,", shown));
  EXPECT_EQ(shown.view(), "C:\\MAIL\\m0001:2,");
  ASSERT_TRUE(Doc_Shown_Name_Plain("C:\\DOCS\\A (B).TXT", shown));
  EXPECT_EQ(shown.view(), "C:\\DOCS\\A (B).TXT");
  EXPECT_FALSE(Doc_Shown_Name_Plain("C:\\DOCS\\PACK.ZIP (A.TXT)", shown));
  EXPECT_FALSE(Doc_Shown_Name_Plain("Mapi: Inbox - a.zip (b)   [1]", shown));
  EXPECT_FALSE(Doc_Shown_Name_Plain("C:\\MAIL\\X.EML[1]", shown));
  EXPECT_FALSE(Doc_Shown_Name_Plain("\xc9T: x [1]", shown));
  // The blanks before the key, passed several at a time, however many there are
  // and whatever stands just before them.
  for (size_t blanks = 0; blanks <= 80; ++blanks)
    for (const char* name : {"INet: Inbox - a", "INet: Inbox - a b ", "INet: x", "INet:  "}) {
      const std::string path = name + std::string(blanks, ' ') + "[12]";
      ASSERT_TRUE(Doc_Shown_Name_Plain(path, shown)) << path;
      EXPECT_EQ(shown.str(), Doc_Display_Name(path).str()) << path;
      EXPECT_EQ(shown.str(), Str_Trim(name).str()) << path;
    }
}

TEST(PathFormsTest, CompiledHelpFilesAreTestedByTheirFirstBytes) {
  const std::string dir = test::MakeTempDir("chm");
  ASSERT_TRUE(plat::SetDriveRoot('T', dir));
  test::WriteFile(dir + "/real.chm", std::string("ITSF\x03\0\0\0", 8));
  test::WriteFile(dir + "/fake.chm", "ITS");
  test::WriteFile(dir + "/other.chm", "MZ..");
  test::WriteFile(dir + "/itsf.txt", "ITSF");
  EXPECT_TRUE(Path_Is_Chm_File("T:\\REAL.CHM"));
  EXPECT_FALSE(Path_Is_Chm_File("T:\\fake.chm"));   // fewer than four bytes
  EXPECT_FALSE(Path_Is_Chm_File("T:\\other.chm"));
  EXPECT_FALSE(Path_Is_Chm_File("T:\\itsf.txt"));   // not named .CHM
  EXPECT_FALSE(Path_Is_Chm_File("T:\\missing.chm"));
  plat::SetDriveRoot('T', "");
}

}  // namespace
}  // namespace kelm
