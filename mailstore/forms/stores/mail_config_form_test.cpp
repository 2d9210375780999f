/*
 * Drives the real dialog and model against fake mail systems and a settings file in a temporary
 * folder. A test first sets up the fake world and the file, because the form reads both while it
 * is constructed. It then works the widgets or handlers and checks the widgets, the model and the
 * bytes of the file. Message boxes and the folder picker are replaced by functions, so no test
 * waits for a user.
 */
#include "mailstore/forms/stores/mail_config_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "mailstore/forms/controls/folder_picker.h"
#include "mailstore/forms/controls/information_box.h"
#include "mailstore/systems/mail_system_registry.h"
#include "mailstore/test_support/fake_mail_system.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

namespace fake = kelm::mail::test;
using mail::kCompuServe;
using mail::kInternet;
using mail::kMapi;
using mail::kOutlookExpress5;

class MailConfigForm : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetWorld();
    // Each kind gets the same fake factory; what sets them apart is their entry in
    // World().scenario.
    for (int k = 0; k < mail::kMailSystemCount; ++k)
      mail::RegisterMailSystem(static_cast<mail::TMailSystemKind>(k), &fake::NewFakeMailSystem);
    dir_ = kelm::test::MakeTempDir("cfgform");
    // The recorder keeps a pointer to this fixture, so TearDown has to remove it before the
    // fixture is gone.
    SetBoxesForTests([this](const std::string& text) { boxes_.push_back(text); });
  }
  // Puts back the global hooks and registrations, which would otherwise carry over into the next
  // test.
  void TearDown() override {
    SetBoxesForTests({});
    SetFolderChooserForTests({});
    for (int k = 0; k < mail::kMailSystemCount; ++k)
      mail::RegisterMailSystem(static_cast<mail::TMailSystemKind>(k), nullptr);
  }
  // Gives a fake system its folders. The path is made from the name in the same way as in Spec, so
  // that a line in the file matches a folder. Call it before the form is constructed.
  static void Folders(int kind, std::initializer_list<const char*> names) {
    for (const char* n : names) fake::World().scenario[kind].folders.push_back({n, std::string("path of ") + n, {}});
  }
  // The value of a numbered line in the file: name, the byte B6, then path. Spec("inbox") is
  // "inbox", B6, "path of inbox".
  static std::string Spec(const std::string& name) { return name + "\xB6" + "path of " + name; }
  // Written in capitals, while the dialog names the file kelm.mal; the tests depend on both
  // meaning the same file.
  void WriteMal(const std::string& text) const { kelm::test::WriteFile(dir_ + "/KELM.MAL", text); }
  std::string Mal() const { return kelm::test::ReadFile(dir_ + "/KELM.MAL"); }
  std::string Folder() const { return kelm::test::WinPath(dir_); }

  std::string dir_;
  std::vector<std::string> boxes_;
};

TEST_F(MailConfigForm, PagesCaptionsAndStartPage) {
  // With each logon failing and no file written, there is nothing to choose a start page by, so
  // page 0 is expected.
  for (auto& s : fake::World().scenario) s.logon_ok = false;
  TConfig form(nullptr, Folder());
  EXPECT_EQ(form.windowTitle(), "E-Mail configuration");
  const char* captions[] = {"&Mapi", "&Public Mapi", "&VIM", "&Internet", "Compu&serve", "Outlook &Express 5"};
  ASSERT_EQ(form.mailconfig->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(form.mailconfig->tabText(i), captions[i]);
  EXPECT_EQ(form.mailconfig->currentIndex(), 0) << "nothing logged on, nothing selected";
  EXPECT_EQ(form.btn_selectall->text(), "Select &All");
  EXPECT_EQ(form.btn_reset->text(), "&Reset");
  EXPECT_EQ(form.btn_ok->text(), "&OK");
  EXPECT_TRUE(form.btn_ok->isDefault());
  EXPECT_EQ(form.btn_cancel->text(), "&Cancel");
  EXPECT_EQ(form.cb_change->text(), "&Change");
  EXPECT_EQ(form.cb_index_attachments->text(), "Index attachments as well as e-mail contents");
  EXPECT_TRUE(form.eb_profile->isReadOnly());
  EXPECT_TRUE(form.rb_oe5Auto->isChecked());
  // The folder button belongs to the custom choice and stays off under Auto detect.
  EXPECT_FALSE(form.btn_openOE5->isEnabled());
  EXPECT_TRUE(form.Label4->isHidden());
  EXPECT_EQ(form.Label4->text().toStdString(), Folder() + "kelm.mal");
  EXPECT_EQ(form.CurrentCheckList()->objectName(), "clb_mapi");
}

// Makes the same tick twice, first ending with Cancel and then with OK. The inner blocks destroy
// each form before the file is read, so the check also covers what closing does.
TEST_F(MailConfigForm, TickAndOkWriteTheSelectionCancelWritesNothing) {
  Folders(kInternet, {"inbox", "sent"});
  fake::World().scenario[kInternet].attachments = true;
  const std::string mal = "[KELM INTERNET]\r\nDir=C:\\mail\r\n1=" + Spec("inbox") + "\r\n";
  WriteMal(mal);
  {
    TConfig form(nullptr, Folder());
    // The Internet section is the one with a selected folder, and it makes page 3 the start page.
    ASSERT_EQ(form.mailconfig->currentIndex(), 3);
    EXPECT_EQ(form.eb_inet->text(), "C:\\mail");
    QListWidget* list = form.CurrentCheckList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    // Outside a filling this emits itemChanged and reaches the model just as a user's tick does.
    list->item(1)->setCheckState(Qt::Checked);
    form.btn_cancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_EQ(Mal(), mal);
  {
    TConfig form(nullptr, Folder());
    form.CurrentCheckList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.cb_index_attachments->isEnabled());
    form.cb_index_attachments->click();
    form.btn_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  // The new tick is numbered after the stored one, inbox as 1 and sent as 2, and the attachments
  // line comes before both.
  EXPECT_NE(Mal().find("Attachments=1\r\n1=" + Spec("inbox") + "\r\n2=" + Spec("sent") + "\r\n"), std::string::npos)
      << Mal();
  EXPECT_TRUE(boxes_.empty());
}

// Checks the marks and the model together, since the handlers update them separately. One stored
// folder grows to two with Select All, then Reset leaves none.
TEST_F(MailConfigForm, SelectAllAndResetOnTheList) {
  Folders(kOutlookExpress5, {"Inbox", "Outbox"});
  WriteMal("[KELM OUTLOOK EXPRESS 5]\r\n1=" + Spec("Inbox") + "\r\n");
  TConfig form(nullptr, Folder());
  ASSERT_EQ(form.mailconfig->currentIndex(), 5);
  form.btn_selectall->click();
  EXPECT_EQ(form.CurrentCheckList()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(form.Model().Settings(kOutlookExpress5).Folders.size(), 2u);
  form.btn_reset->click();
  EXPECT_EQ(form.CurrentCheckList()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(form.Model().Settings(kOutlookExpress5).Folders.empty());
}

TEST_F(MailConfigForm, DirectoryPicker) {
  Folders(kCompuServe, {"In Basket"});
  WriteMal("[KELM COMPUSERVE]\r\nDir=C:\\cim\r\n1=" + Spec("In Basket") + "\r\n");
  TConfig form(nullptr, Folder());
  ASSERT_EQ(form.mailconfig->currentIndex(), 4);
  std::string started_at;
  std::optional<std::string> answer = "C:\\cim";
  // answer is captured by reference, so each click returns the value set just before it.
  SetFolderChooserForTests([&](const std::string& start) {
    started_at = start;
    return answer;
  });
  form.btn_openCIM->click();
  EXPECT_EQ(started_at, "C:\\cim");
  EXPECT_EQ(fake::World().logoffs[kCompuServe], 0) << "the same directory logs nothing off";
  answer = std::nullopt;  // Cancel
  form.btn_openCIM->click();
  EXPECT_EQ(form.eb_cim->text(), "C:\\cim");
  // Set only now, after the form has logged on to the first directory, so that just the change to
  // the new one fails.
  fake::World().scenario[kCompuServe].logon_ok = false;
  answer = "C:\\nomail";
  form.btn_openCIM->click();
  EXPECT_EQ(boxes_, std::vector<std::string>{"Mail not found in selected Folder."});
  // The handler first shows C:\nomail; the refill from the model then empties the box.
  EXPECT_EQ(form.eb_cim->text(), "");
  EXPECT_EQ(form.CurrentCheckList()->count(), 0);
  EXPECT_TRUE(form.Model().Settings(kCompuServe).Folders.empty());
}

// The Dir line of the Outlook Express section makes the form open on the custom choice, and
// opening must keep the selection of both systems.
TEST_F(MailConfigForm, CustomOutlookExpressFolderAndFailedDetection) {
  Folders(kOutlookExpress5, {"Inbox"});
  Folders(kMapi, {"Mapi box"});
  WriteMal("[KELM MAPI]\r\n1=" + Spec("Mapi box") + "\r\n[KELM OUTLOOK EXPRESS 5]\r\nDir=C:\\oe\r\n1=" + Spec("Inbox") +
           "\r\n");
  TConfig form(nullptr, Folder());
  EXPECT_TRUE(form.rb_oe5custom->isChecked());
  EXPECT_TRUE(form.btn_openOE5->isEnabled());
  EXPECT_EQ(form.Model().Settings(kOutlookExpress5).Folders.size(), 1u);
  EXPECT_EQ(form.Model().Settings(kMapi).Folders.size(), 1u);
  // Showing the page is what fills its directory box; until then only the start page has been
  // filled.
  form.mailconfig->setCurrentIndex(5);
  EXPECT_EQ(form.eb_oe5->text(), "C:\\oe");
  fake::World().scenario[kOutlookExpress5].logon_ok = false;
  form.rb_oe5Auto->click();
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "Failed to detect Outlook Express Mail Folder.\rPlease manually select Mail Folder."});
  // The failed detection has to switch the radio button back by itself, although the click had
  // moved it to Auto detect.
  EXPECT_TRUE(form.rb_oe5custom->isChecked());
  EXPECT_TRUE(form.btn_openOE5->isEnabled());
  EXPECT_TRUE(form.Model().Settings(kOutlookExpress5).Folders.empty()) << "the custom choice drops the selection";
}

TEST_F(MailConfigForm, ChangeProfileWritesAtOnce) {
  Folders(kMapi, {"Inbox"});
  WriteMal("[KELM MAPI]\r\nProfile=Work\r\n1=" + Spec("Inbox") + "\r\n");
  TConfig form(nullptr, Folder());
  // One click goes through the message, the model and the write, and closes the dialog; OK is not
  // pressed.
  form.cb_change->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "You will need to restart KELM Utilities to change profile.\r\nNext time KELM Utilites starts, "
                       "you will be prompted for a new profile.");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The stored name Work gives way to a marker, and the next check shows that the folder selection
  // is gone with it.
  EXPECT_NE(Mal().find("[KELM MAPI]\r\nProfile=KELMChangeProfileNow\r\n"), std::string::npos) << Mal();
  EXPECT_EQ(Mal().find(Spec("Inbox")), std::string::npos) << Mal();
}

TEST_F(MailConfigForm, AFileThatCannotBeWrittenIsSaidAndTheDialogClosesAllTheSame) {
  std::filesystem::create_directories(dir_ + "/kelm.mal");  // a folder where the file should be
  TConfig form(nullptr, Folder());
  form.btn_ok->click();
  ASSERT_EQ(boxes_.size(), 1u);
  // Only the beginning is compared, as the error number depends on the system. The "error: " in
  // front marks a text from ShowError; those from ShowInformation are recorded bare.
  EXPECT_EQ(boxes_[0].rfind("error: Unable to write to " + Folder() + "kelm.mal (error ", 0), 0u) << boxes_[0];
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kelm::forms
