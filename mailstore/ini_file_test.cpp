/*
 * Runs TIniFile over real files in a temporary folder: a test writes raw bytes, reads or edits
 * them through the class, and compares values or the resulting text byte for byte. Edits stay in
 * memory, so a test that looks at the disk calls UpdateFile first, while one that needs only the
 * edited copy compares Text. Results on disk are read by a second object or a plain file read, so
 * they cannot come from the copy that was edited.
 */
#include "mailstore/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelm::test::MakeTempDir("ini"); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(IniFile, ReadsAsTheProfileFunctionsDo) {
  // LF, CR LF and a lone CR each end a line here, so [sec] after the CR opens a section, and its
  // keys count with those of [Sec].
  kelm::test::WriteFile(Path("a.ini"),
                        "; comment\n[Sec]\nKey = \"quoted value\" \r\nnum=-12x\r[sec]\nkey=second\nother=1\n"
                        "[Empty]\n\n[S2]\n=novalue\nbad line\n");
  const TIniFile ini(Path("a.ini"));
  EXPECT_TRUE(ini.ReadOk());
  EXPECT_EQ(ini.ReadString("SEC", "KEY"), "quoted value");  // the first of duplicates counts
  EXPECT_EQ(ini.ReadString(" sec ", " other "), "1");
  EXPECT_EQ(ini.ReadInteger("Sec", "num", 5), -12);
  EXPECT_EQ(ini.ReadInteger("Sec", "missing", 5), 5);
  EXPECT_TRUE(ini.ReadBool("Sec", "other", false));
  // A line without an equals sign is no key, so the default comes back.
  EXPECT_EQ(ini.ReadString("S2", "bad line", "def"), "def");
  EXPECT_TRUE(ini.SectionExists("empty"));
  EXPECT_FALSE(ini.ValueExists("Sec", "nope"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Sec", "Empty", "S2"}));
  // The second key line is not listed again, but other is, though it stands only under the second
  // header.
  EXPECT_EQ(ini.ReadSection("sec"), (std::vector<std::string>{"Key", "num", "other"}));
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Key", "quoted value"}, {"num", "-12x"}, {"other", "1"}};
  EXPECT_EQ(ini.ReadSectionValues("SEC"), values);
}

TEST_F(IniFile, WritesKeepOtherLinesAndEndEveryLineWithCrLf) {
  kelm::test::WriteFile(Path("b.ini"), "; top\n[A]\nx=1\n\n; about B\n[B]\ny=2\n");
  TIniFile ini(Path("B.INI"));  // found in any letter case
  EXPECT_TRUE(ini.WriteString("a", "X", "one"));
  EXPECT_TRUE(ini.WriteString("A", "z", "new"));
  EXPECT_TRUE(ini.WriteInteger("C", "n", -7));
  EXPECT_TRUE(ini.WriteBool("C", "b", true));
  ini.DeleteKey("B", "y");
  EXPECT_FALSE(ini.WriteString("A", "k=v", "x"));
  EXPECT_FALSE(ini.WriteString("A", "[k", "x"));
  EXPECT_FALSE(ini.WriteString("A", " ", "x"));
  EXPECT_FALSE(ini.WriteString("A]\r\n[B", "k", "x"));
  EXPECT_TRUE(ini.WriteString("A", "k", "v\r\n[Injected]\r\nq=1"));
  ASSERT_EQ(ini.UpdateFile(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("B.INI")));
  // New keys of A go before the blank line that ends the section, so the comment about B stays
  // next to B. B keeps its header after losing its only key.
  EXPECT_EQ(kelm::test::ReadFile(Path("b.ini")),
            "; top\r\n[A]\r\nx=one\r\nz=new\r\nk=v[Injected]q=1\r\n\r\n; about B\r\n[B]\r\n\r\n[C]\r\nn=-7\r\nb=1\r\n");
}

TEST_F(IniFile, ReplacingASectionIsErasingItAndWritingItsKeysAnew) {
  const std::string text = "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nw=3\r\n";
  kelm::test::WriteFile(Path("c.ini"), text);
  TIniFile one(Path("c.ini"));
  TIniFile two(Path("c.ini"));
  const std::vector<std::pair<std::string, std::string>> values = {
      {"k1", "v1"}, {"bad=key", "dropped"}, {"k2", "v\n2"}};
  // Both [A] and [a] go, as names match in any case, which leaves [B] alone. The pair bad=key has
  // no call here because ReplaceSection is to leave it out.
  one.EraseSection("A");
  one.WriteString("A", "k1", "v1");
  one.WriteString("A", "k2", "v\n2");
  EXPECT_TRUE(two.ReplaceSection("A", values));
  EXPECT_EQ(two.Text(), one.Text());
  EXPECT_EQ(two.Text(), "[B]\r\ny=2\r\n\r\n[A]\r\nk1=v1\r\nk2=v2\r\n");
  // An empty list amounts to an erase: no bare header remains.
  EXPECT_TRUE(two.ReplaceSection("B", {}));
  EXPECT_FALSE(two.SectionExists("B"));
  EXPECT_FALSE(two.ReplaceSection("X]", values));
}

TEST_F(IniFile, ValuesReadBackAsTheyWereWritten) {
  const std::string values[] = {" Inbox ", "\"quoted\"", "'single'", "\"", "\"half", "tab\t", "a \"b\" c",
                                "\"\"", "plain", ""};
  TIniFile ini(Path("v.ini"));
  for (size_t i = 0; i < std::size(values); ++i) ini.WriteString("S", "k" + std::to_string(i), values[i]);
  ASSERT_EQ(ini.UpdateFile(), 0);
  const TIniFile back(Path("v.ini"));
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(back.ReadString("S", "k" + std::to_string(i)), values[i]);
  // What needs no quotes is written as it stands.
  EXPECT_NE(back.Text().find("\r\nk8=plain\r\n"), std::string::npos);
  // One quote at the start is no pair, so k4 gets no quotes around it.
  EXPECT_NE(back.Text().find("\r\nk4=\"half\r\n"), std::string::npos);
}

TEST_F(IniFile, AMissingFileReadsAsEmptyAndIsCreatedOnWrite) {
  TIniFile ini(Path("new.ini"));
  EXPECT_TRUE(ini.ReadOk());
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("S", "k", "v");
  ASSERT_EQ(ini.UpdateFile(), 0);
  EXPECT_EQ(kelm::test::ReadFile(Path("new.ini")), "[S]\r\nk=v\r\n");
  // The mask keeps all permission bits, so equality means exactly 0600.
  EXPECT_EQ(std::filesystem::status(Path("new.ini")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  TIniFile nowhere(Path("no/such/folder.ini"));
  // A missing folder reads like a missing file; only UpdateFile reports it.
  EXPECT_TRUE(nowhere.ReadOk());
  nowhere.WriteString("S", "k", "v");
  EXPECT_EQ(nowhere.UpdateFile(), 3);
}

}  // namespace
}  // namespace kelm::mail
