/*
 * Drives the mail configuration model from end to end: each fixture test plants a KELM.MAL in a
 * temporary folder, opens the model on it, acts as a user of the pages would, and then looks at
 * the model's settings, the fake systems' counters or the file written. The fake world is the
 * shared state behind it; a scenario decides whether a logon succeeds and which folders a system
 * lists, so it has to be set before the call that logs on. Edits stay in the model until Write,
 * and Close without it leaves the file as it was.
 */
#include "mailstore/config/mail_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mailstore/systems/mail_system_registry.h"
#include "mailstore/test_support/fake_mail_system.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

namespace fake = kelm::mail::test;

class MailConfig : public ::testing::Test {
 protected:
  // The world is reset first so that counters and scenarios of an earlier test do not leak in;
  // each kind then gets the same fake factory, which lets Open run without a real mail program.
  void SetUp() override {
    fake::ResetWorld();
    for (int k = 0; k < kMailSystemCount; ++k)
      RegisterMailSystem(static_cast<TMailSystemKind>(k), &fake::NewFakeMailSystem);
    dir_ = kelm::test::MakeTempDir("mailcfg");
  }
  void TearDown() override {
    // The model is closed while the fakes are still registered, and only then are the factories
    // taken back.
    model_.Close();
    for (int k = 0; k < kMailSystemCount; ++k) RegisterMailSystem(static_cast<TMailSystemKind>(k), nullptr);
  }

  static void Folders(int kind, std::initializer_list<const char*> names) {
    for (const char* n : names) fake::World().scenario[kind].folders.push_back({n, std::string("path of ") + n, {}});
  }
  // Builds the entry the model is expected to make for a folder that Folders() planted, so "sent"
  // gives "sent", the byte 0xB6, then "path of sent".
  static std::string Spec(const std::string& name) { return name + "\xB6" + "path of " + name; }
  // An empty text writes nothing, so a second Open("") in one test reads the file that the steps
  // before it left. The file is planted in upper case although the model asks for kelm.mal, which
  // relies on names being found without regard to letter case.
  void Open(const std::string& mal) {
    if (!mal.empty()) kelm::test::WriteFile(dir_ + "/KELM.MAL", mal);
    ASSERT_EQ(model_.Open(kelm::test::WinPath(dir_)), 0);
  }
  std::string File() const { return kelm::test::ReadFile(dir_ + "/KELM.MAL"); }
  // Call this before Open, since opening is what logs the systems on.
  static void LogonsFail() {
    for (auto& s : fake::World().scenario) s.logon_ok = false;
  }

  std::string dir_;
  TMailConfigModel model_;
};

TEST(MailIniPath, BackslashAddedOnlyWhenMissing) {
  EXPECT_EQ(MailIniPathOf("C:\\"), "C:\\kelm.mal");
  EXPECT_EQ(MailIniPathOf("C:\\home\\ann\\idx"), "C:\\home\\ann\\idx\\kelm.mal");
  EXPECT_EQ(MailIniPathOf("C:\\home\\ann\\idx\\"), "C:\\home\\ann\\idx\\kelm.mal");
}

// A selection in the file decides the page before any logon is looked at, and among several
// candidates the lowest page wins: CompuServe is page 4 and Outlook Express page 5, so selecting
// both gives 4. With neither a selection nor a logon the answer is page 0.
TEST_F(MailConfig, StartPage) {
  const struct {
    const char* what;
    std::string mal;
    std::vector<int> logged_on;  // kinds whose logon succeeds
    int page;
  } cases[] = {
      {"nothing logged on, nothing selected", "", {}, 0},
      {"CompuServe and Outlook Express selected",
       "[KELM COMPUSERVE]\r\n1=a\xB6p\r\n[KELM OUTLOOK EXPRESS 5]\r\n1=b\xB6q\r\n", {}, 4},
      {"a selection wins over a logon", "[KELM INTERNET]\r\n1=a\xB6p\r\n", {kVim, kMapi}, 3},
      {"the lowest page logged on", "", {kVim, kOutlookExpress5}, 2},
      {"VIM selected, MAPI logged on", "[KELM VIM]\r\n1=a\xB6p\r\n", {kMapi}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::ResetWorld();
    LogonsFail();
    for (int k : c.logged_on) fake::World().scenario[k].logon_ok = true;
    // Written directly rather than through Open(), which skips an empty text and would leave the
    // previous case's file in place.
    kelm::test::WriteFile(dir_ + "/KELM.MAL", c.mal);
    ASSERT_EQ(model_.Open(kelm::test::WinPath(dir_)), 0);
    EXPECT_EQ(model_.StartPage(), c.page);
    model_.Close();
  }
}

// A system whose logon fails has a null folder list, and its page comes back without items. For a
// system that is logged on, the page lists what the system holds and ticks the entries the file
// selects: three folders here, with only "sent" ticked.
TEST_F(MailConfig, OpeningListsTheSystemsLoggedOnAndChecksTheSelection) {
  Folders(kInternet, {"inbox", "sent", "drafts"});
  fake::World().scenario[kCompuServe].logon_ok = false;
  Open("[KELM INTERNET]\r\nDir=C:\\mail\r\n1=" + Spec("sent") + "\r\n");
  EXPECT_EQ(model_.IniPath(), kelm::test::WinPath(dir_) + "kelm.mal");
  EXPECT_EQ(model_.FolderList(kCompuServe), nullptr);
  ASSERT_NE(model_.FolderList(kInternet), nullptr);
  EXPECT_EQ(model_.StartPage(), 3);
  const TMailConfigPage page = model_.ChangePage(3);
  EXPECT_EQ(CurrentMailSystem(), kInternet);
  EXPECT_EQ(page.dir, "C:\\mail");
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_FALSE(page.items[0].checked);
  EXPECT_TRUE(page.items[1].checked);
  EXPECT_EQ(page.items[1].name, "sent");
  EXPECT_TRUE(model_.ChangePage(4).items.empty());
  EXPECT_FALSE(model_.ChangePage(4).has_folder_list);
}

// An entry is identified by the path after 0xB6, not by its name. So "in*" with the path of inbox
// already counts as inbox, and checking inbox must not add a second entry.
TEST_F(MailConfig, CheckingAFolderOfTheSamePathAddsNothing) {
  Folders(kInternet, {"inbox", "sent"});
  // A wildcard entry of the file selects the folder under another name.
  Open("[KELM INTERNET]\r\n1=in*\xB6path of inbox\r\n");
  model_.ChangePage(3);
  EXPECT_EQ(model_.FindFolderSpec(Spec("inbox")), 0);
  EXPECT_EQ(model_.FindFolderSpec("in*\xB6path of inbox"), 0);
  EXPECT_EQ(model_.FindFolderSpec("in*"), -1) << "a spec without a path compares whole";
  model_.CheckFolder(0, true);
  EXPECT_EQ(model_.Settings(kInternet).Folders, std::vector<std::string>{"in*\xB6path of inbox"});
  model_.CheckFolder(1, true);
  EXPECT_EQ(model_.Settings(kInternet).Folders.size(), 2u);
  // Unchecking also goes by path: it removes the "in*" entry although the item is called "inbox",
  // leaving just "sent".
  model_.CheckFolder(0, false);
  EXPECT_EQ(model_.Settings(kInternet).Folders, std::vector<std::string>{Spec("sent")});
  model_.CheckFolder(7, true);  // no such item
  EXPECT_EQ(model_.Settings(kInternet).Folders.size(), 1u);
}

// The two paths share 120 characters and differ in the last one, beyond the 99 that are compared,
// so they count as one folder. The whole entry is 127 characters long, so the cut at 255 plays no
// part.
TEST_F(MailConfig, PathsCompareInTheirFirst99Characters) {
  const std::string long_path(120, 'p');
  fake::World().scenario[kInternet].folders.push_back({"deep", long_path + "x", {}});
  Open("[KELM INTERNET]\r\n1=other\xB6" + long_path + "y\r\n");
  model_.ChangePage(3);
  EXPECT_EQ(model_.FindFolderSpec("deep\xB6" + long_path + "x"), 0);
  model_.CheckFolder(0, true);
  EXPECT_EQ(model_.Settings(kInternet).Folders.size(), 1u);
}

// The file's entry matches no listed folder. SelectAll replaces the selection with the listed
// folders instead of adding to it, so that entry is gone afterwards.
TEST_F(MailConfig, SelectAllAndReset) {
  Folders(kOutlookExpress5, {"Inbox", "Outbox"});
  Open("[KELM OUTLOOK EXPRESS 5]\r\n1=x\xB6y\r\n");
  model_.ChangePage(5);
  model_.SelectAll();
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Folders, (std::vector<std::string>{Spec("Inbox"), Spec("Outbox")}));
  for (const auto& item : model_.CurrentPage().items) EXPECT_TRUE(item.checked);
  model_.Reset();
  EXPECT_TRUE(model_.Settings(kOutlookExpress5).Folders.empty());
}

// Follows one system through each outcome of ChooseDirectory; the logon and logoff counters show
// whether the system was really moved. An empty choice counts as unchanged.
TEST_F(MailConfig, ChoosingADirectory) {
  Folders(kCompuServe, {"In Basket"});
  Open("[KELM COMPUSERVE]\r\nDir=C:\\cim\r\n1=" + Spec("In Basket") + "\r\n");
  model_.ChangePage(4);
  // Opening already logged the system on, and turning to its page must not do so again; the counts
  // below build on this.
  ASSERT_EQ(fake::World().logons[kCompuServe], 1);
  // The same directory again changes nothing and logs nothing off.
  EXPECT_EQ(model_.ChooseDirectory("C:\\cim", "C:\\cim"), TMailConfigModel::DirResult::kUnchanged);
  EXPECT_EQ(model_.ChooseDirectory("C:\\cim", ""), TMailConfigModel::DirResult::kUnchanged);
  EXPECT_EQ(fake::World().logoffs[kCompuServe], 0);
  EXPECT_NE(model_.FolderList(kCompuServe), nullptr);
  // Another one logs the system on there.
  EXPECT_EQ(model_.ChooseDirectory("C:\\cim", "C:\\cim2"), TMailConfigModel::DirResult::kChanged);
  EXPECT_EQ(fake::World().logoffs[kCompuServe], 1);
  EXPECT_EQ(fake::World().logon_dir[kCompuServe], "C:\\cim2");
  EXPECT_EQ(model_.Settings(kCompuServe).Dir, "C:\\cim2");
  // Moving to another directory that has mail keeps the selection; only a failed logon clears it.
  EXPECT_EQ(model_.Settings(kCompuServe).Folders.size(), 1u);
  // One without mail empties the location and the selection.
  fake::World().scenario[kCompuServe].logon_ok = false;
  EXPECT_EQ(model_.ChooseDirectory("C:\\cim2", "C:\\empty"), TMailConfigModel::DirResult::kMailNotFound);
  EXPECT_EQ(model_.Settings(kCompuServe).Dir, "");
  EXPECT_TRUE(model_.Settings(kCompuServe).Folders.empty());
  EXPECT_EQ(model_.FolderList(kCompuServe), nullptr);
  // Pages without a directory take none.
  model_.ChangePage(2);
  EXPECT_EQ(model_.ChooseDirectory("", "C:\\vim"), TMailConfigModel::DirResult::kUnchanged);
}

// A Dir given for Outlook Express marks its folder as custom from the start. Opening must take
// that over without the effects of choosing a custom folder by hand, which would drop the
// selection.
TEST_F(MailConfig, CustomOutlookExpressFolderInTheFileKeepsEverySelection) {
  Folders(kOutlookExpress5, {"Inbox"});
  const std::string mal = "[KELM MAPI]\r\n1=" + Spec("Mapi box") + "\r\n[KELM INTERNET]\r\n1=" + Spec("mbox") +
                          "\r\n[KELM OUTLOOK EXPRESS 5]\r\nDir=C:\\oe\r\n1=" + Spec("Inbox") + "\r\n";
  Open(mal);
  EXPECT_TRUE(model_.Oe5CustomAtStart());
  EXPECT_EQ(model_.Settings(kMapi).Folders.size(), 1u);
  EXPECT_EQ(model_.Settings(kInternet).Folders.size(), 1u);
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Folders.size(), 1u);
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Dir, "C:\\oe");
  // One logon each and no logoff show that the custom folder was used at the first logon, not by
  // logging on again.
  for (int k = 0; k < kMailSystemCount; ++k) EXPECT_EQ(fake::World().logons[k], 1) << k;
  EXPECT_EQ(fake::World().logoffs[kOutlookExpress5], 0);
}

// Detection logs on with an empty directory and clears Dir but keeps the selection, whereas a
// custom folder sets Dir and clears the selection.
TEST_F(MailConfig, OutlookExpressAutomaticAndCustomFolder) {
  Folders(kOutlookExpress5, {"Inbox"});
  Open("[KELM OUTLOOK EXPRESS 5]\r\nDir=C:\\oe\r\n1=" + Spec("Inbox") + "\r\n");
  model_.ChangePage(5);
  EXPECT_TRUE(model_.DetectOe5());
  EXPECT_EQ(fake::World().logon_dir[kOutlookExpress5], "");
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Dir, "");
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Folders.size(), 1u) << "detection keeps the selection";
  // From here on the fake refuses, so detection reports false and the folder list must go too.
  fake::World().scenario[kOutlookExpress5].logon_ok = false;
  EXPECT_FALSE(model_.DetectOe5());
  EXPECT_EQ(model_.FolderList(kOutlookExpress5), nullptr);
  // The custom folder drops the selection and logs on in the box's folder.
  fake::World().scenario[kOutlookExpress5].logon_ok = true;
  model_.CustomOe5("C:\\oe2");
  EXPECT_TRUE(model_.Settings(kOutlookExpress5).Folders.empty());
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Dir, "C:\\oe2");
  EXPECT_EQ(fake::World().logon_dir[kOutlookExpress5], "C:\\oe2");
  // Remembered so that the check below sees whether the empty box caused a further logon, whatever
  // the count was before.
  const int logons = fake::World().logons[kOutlookExpress5];
  model_.CustomOe5("");
  EXPECT_EQ(model_.Settings(kOutlookExpress5).Dir, "");
  EXPECT_EQ(model_.FolderList(kOutlookExpress5), nullptr);
  EXPECT_EQ(fake::World().logons[kOutlookExpress5], logons) << "an empty box logs nothing on";
}

// Changing the profile affects both MAPI systems, as they lose their selections together, while
// the internet selection has to survive.
TEST_F(MailConfig, ChangeProfileDropsTheMapiSelections) {
  Folders(kMapi, {"Inbox"});
  Folders(kPublicMapi, {"All Public"});
  Open("[KELM MAPI]\r\nProfile=Work\r\n1=" + Spec("Inbox") + "\r\n[KELM PUBLIC MAPI]\r\n1=" + Spec("All Public") +
       "\r\n[KELM INTERNET]\r\n1=" + Spec("kept") + "\r\n");
  model_.ChangeProfile();
  ASSERT_EQ(model_.Write(), 0);
  const std::string file = File();
  // Profile follows the section header directly because an empty Dir is not written; with a
  // location set, a Dir line would stand between them.
  EXPECT_NE(file.find("[KELM MAPI]\r\nProfile=KELMChangeProfileNow\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find(Spec("Inbox")), std::string::npos) << file;
  EXPECT_EQ(file.find(Spec("All Public")), std::string::npos) << file;
  EXPECT_NE(file.find("1=" + Spec("kept")), std::string::npos) << file;
}

// Runs the same edit twice, first dropped by Close and then kept by Write. The second Open("")
// finds the untouched file, so checking "sent" again gives entries 1 and 2.
TEST_F(MailConfig, WriteAndCancel) {
  Folders(kInternet, {"inbox", "sent"});
  const std::string mal = "[KELM INTERNET]\r\nDir=C:\\mail\r\n1=" + Spec("inbox") + "\r\n";
  Open(mal);
  model_.ChangePage(3);
  model_.CheckFolder(1, true);
  model_.Close();  // Cancel
  EXPECT_EQ(File(), mal);
  EXPECT_EQ(fake::World().created, fake::World().destroyed) << "the systems are freed";
  Open("");
  model_.ChangePage(3);
  model_.CheckFolder(1, true);
  ASSERT_EQ(model_.Write(), 0);
  EXPECT_NE(File().find("1=" + Spec("inbox") + "\r\n2=" + Spec("sent") + "\r\n"), std::string::npos) << File();
  // The model's path ends in "mal" in lower case, so the companion is created as kelm.cfg, even
  // though the file on disk is KELM.MAL.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/kelm.cfg")) << "named as the mail-ini file is";
}

// Without a session there is no profile name to take over, so the call returns nullopt and the
// name read from the file has to stay.
TEST_F(MailConfig, NoMapiSessionLeavesTheProfile) {
  Open("[KELM MAPI]\r\nProfile=Work\r\n");
  EXPECT_EQ(model_.ShowMapiProfile(), std::nullopt);
  EXPECT_EQ(model_.Settings(kMapi).Profile, "Work");
}

}  // namespace
}  // namespace kelm::mail
