/*
 * Checks reading and writing of the mail-ini file against fake mail systems, along with the token
 * splitter, the folder list and the defaults of the mail system base class. Most fixture tests
 * write a file text, read it into the shared state and compare the settings; the writing tests
 * then save that state and compare the bytes or read them back. The state lives on between reads
 * of one test, so a later read also shows that old settings are replaced and that a logon is
 * reused.
 */
#include "mailstore/config/mail_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailstore/ini_file.h"
#include "mailstore/config/mail_store.h"
#include "mailstore/systems/mail_system_registry.h"
#include "mailstore/test_support/fake_mail_system.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

namespace fake = kelm::mail::test;

class MailIni : public ::testing::Test {
 protected:
  // The fakes are registered before CreateMailSystems so that the systems it creates come from
  // them; the state is fetched after that.
  void SetUp() override {
    fake::ResetWorld();
    for (int k = 0; k < kMailSystemCount; ++k) RegisterMailSystem(static_cast<TMailSystemKind>(k), &fake::NewFakeMailSystem);
    CreateMailSystems();
    state_ = CurrentMailState();
    ASSERT_TRUE(state_);
    dir_ = kelm::test::MakeTempDir("mal");
    path_ = dir_ + "/KELM.MAL";
  }
  void TearDown() override {
    // The fixture gives up its share of the state before the systems are freed.
    state_.reset();
    FreeMailSystems();
    for (int k = 0; k < kMailSystemCount; ++k) RegisterMailSystem(static_cast<TMailSystemKind>(k), nullptr);
    // These keys and the two profile files lie outside the test's own folder. Left behind, they
    // would feed the location discovery of later tests.
    for (const char* key : {"Software\\Netscape", "Software\\Qualcomm", "Software\\Microsoft"})
      plat::RegDeleteKey(plat::RegRoot::kCurrentUser, key);
    std::filesystem::remove(plat::ProfilePath("CSERVE.INI"));
    std::filesystem::remove(plat::ProfilePath("win.ini"));
  }

  // Returns what ReadMailIni returns, so a test can check the error number together with the
  // settings.
  int Read(const std::string& text) {
    kelm::test::WriteFile(path_, text);
    return ReadMailIni(*state_, path_);
  }
  const TMailSystemSettings& Sys(int kind) const { return state_->MailSystems[kind]; }
  static void Folders(int kind, std::initializer_list<const char*> names) {
    for (const char* n : names) fake::World().scenario[kind].folders.push_back({n, std::string("path of ") + n, {}});
  }
  static std::string Spec(const std::string& name) { return name + "\xB6" + "path of " + name; }

  std::shared_ptr<TMailState> state_;
  std::string dir_, path_;
};

// The selection follows the order of the folder list, not that of the patterns, and blanks after a
// comma belong to the pattern. The results keep the folders' own spelling although matching
// ignores case.
TEST_F(MailIni, FolderPatternsAreMatchedWithoutRegardToCase) {
  struct Case {
    std::string patterns;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {"inbox,sent*", {"Inbox", "Sent Items", "SENT-old"}},
      {"inbox, sent*", {"Inbox"}},  // the second pattern begins with a blank
      {"*", {"Inbox", "Sent Items", "Drafts", "SENT-old", "Deleted \xC4nderungen"}},
      {"*,inbox", {"Inbox", "Sent Items", "Drafts", "SENT-old", "Deleted \xC4nderungen"}},  // each once
      {"SENT*,INBOX", {"Inbox", "Sent Items", "SENT-old"}},                            // in the system's order
      {"inbox,,drafts", {"Inbox"}},                                                     // an empty token ends the list
      {"d?afts", {"Drafts"}},
      {"deleted \xE4nderungen", {"Deleted \xC4nderungen"}},  // Windows-1252 letters fold too
      {"nothing", {}},
  };
  Folders(kOutlookExpress5, {"Inbox", "Sent Items", "Drafts", "SENT-old", "Deleted \xC4nderungen"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    // The numbered key is there to be ignored: a Folders line wins, and even the pattern "nothing"
    // must not fall back to it.
    EXPECT_EQ(Read("[KELM OUTLOOK EXPRESS 5]\r\nFolders=" + c.patterns + "\r\n1=Numbered\xB6x\r\n"), 0);
    std::vector<std::string> want;
    for (const std::string& n : c.selected) want.push_back(Spec(n));
    EXPECT_EQ(Sys(kOutlookExpress5).Folders, want);
  }
  // Nine files are read but only one logon happens, because location and profile stay the same
  // from one read to the next.
  EXPECT_EQ(fake::World().logons[kOutlookExpress5], 1);
}

// The count of 1 shows that a logon was tried and refused, so the empty selection does not come
// from skipping the system.
TEST_F(MailIni, PatternsOfASystemThatCannotLogOnSelectNothing) {
  Folders(kMapi, {"Inbox"});
  fake::World().scenario[kMapi].logon_ok = false;
  Read("[KELM MAPI]\r\nFolders=*\r\n");
  EXPECT_TRUE(Sys(kMapi).Folders.empty());
  EXPECT_EQ(fake::World().logons[kMapi], 1);
}

// A missing key 3 hides key 4 in the first section, and an empty key 2 hides key 3 in the second;
// both count as a gap.
TEST_F(MailIni, NumberedKeysEndAtTheFirstGap) {
  Read("[KELM VIM]\r\n1=one\xB6\r\n2=two\xB6\r\n4=four\xB6\r\n[KELM MAPI]\r\n1=a\r\n2=\r\n3=c\r\n");
  EXPECT_EQ(Sys(kVim).Folders, (std::vector<std::string>{"one\xB6", "two\xB6"}));
  EXPECT_EQ(Sys(kMapi).Folders, std::vector<std::string>{"a"});
  // Numbered keys log nobody on.
  for (int k = 0; k < kMailSystemCount; ++k) EXPECT_EQ(fake::World().logons[k], 0);
}

// Section and key names match in either letter case, and blanks around a value are dropped.
// Attachments is on for a number other than zero, so 5 and -1 switch it on, while "yes" reads as
// 0.
TEST_F(MailIni, ValuesOfTheSections) {
  const std::string long_dir(300, 'd');
  Read("[kelm mapi]\r\ndir = C:\\Mail \r\nPROFILE=Outlook\r\nattachments=5\r\nMAPILogonFlags=7\r\n"
       "MAPIOpenStoreFlags=0x10\r\n[KELM INTERNET]\r\nDir=" + long_dir + "\r\nAttachments=yes\r\n"
       "[KELM OUTLOOK EXPRESS 5]\r\nAttachments=-1\r\n[KELM VIM]\r\nAttachments=0\r\n");
  EXPECT_EQ(Sys(kMapi).Dir, "C:\\Mail");
  EXPECT_EQ(Sys(kMapi).Profile, "Outlook");
  EXPECT_TRUE(Sys(kMapi).Attachments);
  EXPECT_EQ(state_->mapi_logon_flags, 7);
  EXPECT_EQ(state_->mapi_open_store_flags, 0);  // the digits before the first other character
  // The 300 characters are cut to 255, the length of a short string.
  EXPECT_EQ(Sys(kInternet).Dir, long_dir.substr(0, 255));
  EXPECT_FALSE(Sys(kInternet).Attachments);
  EXPECT_TRUE(Sys(kOutlookExpress5).Attachments);
  EXPECT_FALSE(Sys(kVim).Attachments);
  EXPECT_EQ(state_->ini_path, path_);
}

// The comparison with NONE is exact, so "none" in small letters still means PUBLIC, as does a real
// path.
TEST_F(MailIni, PublicMapiIsPublicUnlessItIsExactlyNone) {
  struct Case {
    std::string file;
    std::string dir;
  };
  const Case cases[] = {
      {"", "PUBLIC"},
      {"[KELM PUBLIC MAPI]\r\nDir=NONE\r\n", "NONE"},
      {"[KELM PUBLIC MAPI]\r\nDir=none\r\n", "PUBLIC"},
      {"[KELM PUBLIC MAPI]\r\nDir=C:\\x\r\n", "PUBLIC"},
  };
  for (const Case& c : cases) {
    Read(c.file);
    EXPECT_EQ(Sys(kPublicMapi).Dir, c.dir) << c.file;
  }
  // A missing file reads as an empty one.
  EXPECT_EQ(ReadMailIni(*state_, dir_ + "/nothing/KELM.MAL"), 0);
  EXPECT_EQ(Sys(kPublicMapi).Dir, "PUBLIC");
  EXPECT_TRUE(Sys(kVim).Folders.empty());
}

// The sources are added from the weakest to the strongest, each left in place, so each step shows
// that the new one beats those already there. A Dir in the file itself beats them all.
TEST_F(MailIni, EmptyLocationsAreDiscoveredFromTheMailProgramsOfTheMachine) {
  kelm::test::WriteFile(plat::ProfilePath("CSERVE.INI"), "[general]\r\ncserve=C:\\CSERVE\r\n");
  Read("");
  EXPECT_EQ(Sys(kCompuServe).Dir, "C:\\CSERVE");
  EXPECT_EQ(Sys(kInternet).Dir, "");
  Read("[KELM COMPUSERVE]\r\nDir=D:\\mine\r\n");
  EXPECT_EQ(Sys(kCompuServe).Dir, "D:\\mine");

  // The internet location: the first source that gives a text, in order.
  plat::RegKey k;
  ASSERT_EQ(k.Create(plat::RegRoot::kCurrentUser, "Software\\Microsoft\\Internet Mail and News"), 0);
  ASSERT_EQ(k.WriteString("Store Root", "C:\\IMN"), 0);
  Read("");
  EXPECT_EQ(Sys(kInternet).Dir, "C:\\IMN\\Mail");
  ASSERT_EQ(k.Create(plat::RegRoot::kCurrentUser, "Software\\Qualcomm\\Eudora\\Commandline"), 0);
  // The quoted form keeps the blank in "Program Files" and drops the argument after the closing
  // quote; the unquoted form below ends at its first blank.
  ASSERT_EQ(k.WriteString("Current", "\"C:\\Program Files\\Eudora\\eudora.exe\" C:\\x"), 0);
  Read("");
  EXPECT_EQ(Sys(kInternet).Dir, "C:\\Program Files\\Eudora\\");
  ASSERT_EQ(k.WriteString("Current", "C:\\Eudora\\eudora.exe C:\\x"), 0);
  Read("");
  EXPECT_EQ(Sys(kInternet).Dir, "C:\\Eudora\\");
  ASSERT_EQ(k.Create(plat::RegRoot::kCurrentUser, "Software\\Netscape\\Netscape Navigator\\Mail"), 0);
  ASSERT_EQ(k.WriteString("Mail Directory", "C:\\NS\\Mail"), 0);
  Read("");
  EXPECT_EQ(Sys(kInternet).Dir, "C:\\NS\\Mail");
  const std::string netscape_ini = dir_ + "/netscape.ini";
  kelm::test::WriteFile(netscape_ini, "[Mail]\r\nMail Directory=C:\\FromIni\r\n");
  kelm::test::WriteFile(plat::ProfilePath("win.ini"), "[Netscape]\r\nINI=" + netscape_ini + "\r\n");
  Read("");
  EXPECT_EQ(Sys(kInternet).Dir, "C:\\FromIni");
  Read("[KELM INTERNET]\r\nDir=E:\\given\r\n");
  EXPECT_EQ(Sys(kInternet).Dir, "E:\\given");
}

// Covers what a rewrite keeps and what it drops. The comment and the foreign section stay, while
// [MAPI], the section name without the prefix, goes. VIM's third folder is lost because the empty
// key 2 ended the list on reading.
TEST_F(MailIni, WritingTurnsPatternsIntoNumberedKeysAndDropsOldSections) {
  Folders(kMapi, {"Inbox", "Sent Items"});
  fake::World().scenario[kMapi].attachments = true;
  fake::World().scenario[kOutlookExpress5].attachments = true;
  Read("; kept comment\r\n[MAPI]\r\nDir=old layout\r\n[KELM MAPI]\r\nFolders=*\r\nDir=store\r\nProfile=P1\r\n"
       "Attachments=1\r\n[KELM VIM]\r\n1=v1\xB6\r\n2=\r\n3=v3\xB6\r\n[KELM OUTLOOK EXPRESS 5]\r\nDir=C:\\oe\r\n"
       "[Other]\r\nx=y\r\n");
  // Set to a value other than the default so that the key is written; it comes after the numbered
  // folders because the section is replaced first.
  state_->mapi_open_store_flags = 5;
  ASSERT_EQ(WriteMailIni(*state_), 0);
  // CompuServe and internet have no setting to write and so get no section, while public MAPI
  // always has its Dir. Attachments appears only where the fake is set to support it.
  const std::string want =
      "; kept comment\r\n"
      "[Other]\r\nx=y\r\n"
      "\r\n[KELM VIM]\r\n1=v1\xB6\r\n"
      "\r\n[KELM MAPI]\r\nDir=store\r\nProfile=P1\r\nAttachments=1\r\n1=" + Spec("Inbox") + "\r\n2=" +
      Spec("Sent Items") + "\r\nMAPIOpenStoreFlags=5\r\n"
      "\r\n[KELM PUBLIC MAPI]\r\nDir=PUBLIC\r\n"
      "\r\n[KELM OUTLOOK EXPRESS 5]\r\nDir=C:\\oe\r\nAttachments=0\r\n";
  EXPECT_EQ(kelm::test::ReadFile(path_), want);
  // Read back and written again, the file stays as it is, byte for byte.
  ASSERT_EQ(ReadMailIni(*state_, path_), 0);
  EXPECT_EQ(Sys(kMapi).Folders, (std::vector<std::string>{Spec("Inbox"), Spec("Sent Items")}));
  EXPECT_EQ(state_->mapi_open_store_flags, 5);
  ASSERT_EQ(WriteMailIni(*state_), 0);
  EXPECT_EQ(kelm::test::ReadFile(path_), want);
}

// The companion is written only when there is none, so a second save must leave a user's own text
// in it alone.
TEST_F(MailIni, KelmCfgIsCreatedOnceBesideTheFile) {
  Read("[KELM VIM]\r\n1=a\xB6\r\n");
  ASSERT_EQ(WriteMailIni(*state_), 0);
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/KELM.CFG"), "\r\n");
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "C:\\docs\\*.*\r\n");
  ASSERT_EQ(WriteMailIni(*state_), 0);
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/KELM.CFG"), "C:\\docs\\*.*\r\n");
  // A configuration in another letter case is the same file on this system.
  const std::string other = kelm::test::MakeTempDir("lower");
  kelm::test::WriteFile(other + "/kelm.cfg", "rules\r\n");
  kelm::test::WriteFile(other + "/kelm.mal", "[KELM VIM]\r\n1=a\xB6\r\n");
  // Asked for in upper case but present in lower case: reading and writing must both end up at the
  // existing file, without an upper-case twin of it or of the companion.
  ASSERT_EQ(ReadMailIni(*state_, other + "/KELM.MAL"), 0);
  ASSERT_EQ(WriteMailIni(*state_), 0);
  EXPECT_FALSE(std::filesystem::exists(other + "/KELM.CFG"));
  EXPECT_FALSE(std::filesystem::exists(other + "/KELM.MAL"));
  EXPECT_NE(kelm::test::ReadFile(other + "/kelm.mal").find("[KELM VIM]"), std::string::npos);
}

// Line breaks and NULs inside a setting are removed on writing, so the text after them joins the
// same line instead of forming a new key or section. The Dir here comes back as one value with
// "[KELM VIM]" in the middle, and VIM gains no folder.
TEST_F(MailIni, NoSettingAddsALineToTheFile) {
  Read("");
  TMailSystemSettings& mapi = state_->MailSystems[kMapi];
  mapi.Dir = "C:\\x\r\n[KELM VIM]\r\n1=injected";
  // The length is given because the text contains a NUL, at which the plain constructor would
  // stop.
  mapi.Profile = std::string("p\0q\nr", 5);
  mapi.Folders = {"Inbox\xB6id\r\n2=evil", "Sent\xB6\n"};
  ASSERT_EQ(WriteMailIni(*state_), 0);
  const std::string text = kelm::test::ReadFile(path_);
  EXPECT_EQ(text.find("\n1=injected"), std::string::npos);
  EXPECT_EQ(text.find("\n2=evil"), std::string::npos);
  ASSERT_EQ(ReadMailIni(*state_, path_), 0);
  EXPECT_EQ(Sys(kMapi).Dir, "C:\\x[KELM VIM]1=injected");
  EXPECT_EQ(Sys(kMapi).Profile, "pqr");
  EXPECT_EQ(Sys(kMapi).Folders, (std::vector<std::string>{"Inbox\xB6id2=evil", "Sent\xB6"}));
  EXPECT_TRUE(Sys(kVim).Folders.empty());
}

// An existing file that cannot be read gives its reason and reads as empty, and the following
// write must refuse as well, or it would replace contents nobody has seen.
TEST_F(MailIni, FilesThatCannotBeReadOrWrittenGiveNumberedErrors) {
  // A folder in place of the file: read as empty, with the reason, and never
  // overwritten.
  std::filesystem::create_directories(path_);
  EXPECT_EQ(ReadMailIni(*state_, path_), 5);
  EXPECT_EQ(Sys(kPublicMapi).Dir, "PUBLIC");
  EXPECT_EQ(WriteMailIni(*state_), 5);
  std::filesystem::remove(path_);
  // A FIFO does not make the reader wait for a writer.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadMailIni(*state_, path_), 5);
  std::filesystem::remove(path_);
  // A file far larger than any mail-ini file is left alone.
  kelm::test::WriteFile(path_, std::string((16u << 20) + 1, ';'));
  EXPECT_EQ(ReadMailIni(*state_, path_), kIniFileTooLarge);
  EXPECT_EQ(WriteMailIni(*state_), kIniFileTooLarge);
  // The size is unchanged, so the refused write did not truncate the file.
  EXPECT_EQ(std::filesystem::file_size(path_), (16u << 20) + 1);
  // No such folder.
  EXPECT_EQ(ReadMailIni(*state_, dir_ + "/missing/KELM.MAL"), 0);
  EXPECT_EQ(WriteMailIni(*state_), 3);
  EXPECT_EQ(ReadMailIni(*state_, ""), 0);
  EXPECT_EQ(WriteMailIni(*state_), 3);
}

// The section is reopened after each fourth key, 50000 times in all, and its parts must read as
// one section in order. Searching the file anew for each key would make the time grow with the
// square of the size.
TEST_F(MailIni, ManyNumberedKeysAndSectionsReadAndWriteInOnePass) {
  // A hostile file: 200000 folder keys, the section repeated between others.
  std::string text = "[KELM VIM]\r\n";
  for (int n = 1; n <= 200000; ++n) {
    text += std::to_string(n) + "=f" + std::to_string(n) + "\r\n";
    if (n % 4 == 0) text += "[x" + std::to_string(n) + "]\r\n[KELM VIM]\r\n";
  }
  EXPECT_EQ(Read(text), 0);
  ASSERT_EQ(Sys(kVim).Folders.size(), 200000u);
  // The last entry shows that order and numbering held across the repeated sections, not just the
  // count.
  EXPECT_EQ(Sys(kVim).Folders.back(), "f200000");
  ASSERT_EQ(WriteMailIni(*state_), 0);
  ASSERT_EQ(ReadMailIni(*state_, path_), 0);
  EXPECT_EQ(Sys(kVim).Folders.size(), 200000u);
}

TEST_F(MailIni, GarbageReadsAsWhatItHolds) {
  std::string junk;
  // The factor 131 is odd, so each run of 256 bytes contains every byte value once, including NUL,
  // line breaks and brackets; 4096 bytes make 16 such runs.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  Read(junk + "\r\n[KELM MAPI]\r\n1=ok\xB6\r\n" + junk);
  EXPECT_FALSE(Sys(kMapi).Folders.empty());
  // Only the first folder is checked, as the junk that follows lies in the same section and is
  // free to add keys.
  EXPECT_EQ(Sys(kMapi).Folders.front(), "ok\xB6");
  ASSERT_EQ(WriteMailIni(*state_), 0);
}

// An empty answer has two meanings: token 0 of ",x" is empty, and so is token 3 of "a,b,c", which
// does not exist.
TEST(ListToken, TheNthSeparatedToken) {
  struct Case {
    int n;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {0, "a,b,c", "a"}, {1, "a,b,c", "b"}, {2, "a,b,c", "c"}, {3, "a,b,c", ""},
      {0, "", ""},       {1, ",x", "x"},    {0, ",x", ""},     {1, "a, b", " b"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetListToken(c.n, c.text, ','), c.want) << c.n << " " << c.text;
}

// With two folders the valid positions are 0 and 1; one step outside at either end gives a null
// pointer, not an error.
TEST(FolderList, FoldersOutsideTheListAreNone) {
  TFolderList list;
  list.Add("a", "1");
  list.Add("b", "2");
  EXPECT_EQ(list.GetFolder(-1), nullptr);
  EXPECT_EQ(list.GetFolder(2), nullptr);
  ASSERT_NE(list.GetFolder(1), nullptr);
  EXPECT_EQ(list.GetFolder(1)->Name, "b");
  EXPECT_EQ(list.GetFolder(1)->Path, "2");
}

// A system that fills only what every system must: the base gives the rest.
class BareSystem final : public TMailSystem {
 public:
  std::unique_ptr<TFolderList> GetFolderList() override { return std::make_unique<TFolderList>(); }
  bool FindFirstHeader(std::string_view, std::string_view, TMailHeader&, bool) override { return false; }
  bool FindNextHeader(TMailHeader&, bool) override { return false; }
  bool OpenMessage(std::string_view, int32_t&, int32_t&) override { return false; }
  bool SetReadPosition(int32_t) override { return false; }
  int32_t ReadChar(TMailReadState&) override { return KELMU_CODE_END; }
  void CloseMessage() override {}
  void Logoff() override { LoggedOn = false; }
  // The assignment is intended: it marks the system as logged on and returns true in one step.
  bool Logon(const TMailSettings&) override { return LoggedOn = true; }
};

// The base class refuses attachments, and the caller's file name must come back unchanged when it
// does.
TEST(MailSystemBase, WithoutAttachmentsTheTempFileIsLeftAlone) {
  BareSystem s;
  EXPECT_FALSE(s.LoggedOn);
  EXPECT_FALSE(s.SupportsAttachments());
  std::string temp = "untouched";
  EXPECT_FALSE(s.OpenAttachment("Mapi: x   [K-1]", temp, 255));
  EXPECT_EQ(temp, "untouched");
}

TEST(MailSystemBase, TheCharacterMapping) {
  // The braces set the state to zero, since the mapping depends on what the characters before have
  // left in it.
  TMailReadState st{};
  const std::string text = "a\n\nb\r\n\r\n\n\x0E";
  std::vector<int32_t> got;
  for (char c : text) got.push_back(MapMailChar(static_cast<uint8_t>(c), st));
  // A carriage return gives 0, the first line feed 13, and a line feed after another one 14, even
  // with a carriage return between them. So "b\r\n\r\n\n" gives 98, 0, 13, 0, 14, 14, and the
  // final 0x0E passes through as 14 and ends the run of line feeds.
  EXPECT_EQ(got, (std::vector<int32_t>{97, 13, 14, 98, 0, 13, 0, 14, 14, 14}));
  EXPECT_EQ(st.after_line_feed, 0u);
  EXPECT_EQ(st.reserved0, 0u);
  EXPECT_EQ(st.reserved8, 0u);
}

}  // namespace
}  // namespace kelm::mail
