/*
 * Drives the "VIM Login" and "Choose Profile" dialogs, first alone and then through real logons of
 * the mail systems that call them by hook. A fake VIM provider plays the post office, and a modal
 * hook plays the user: it receives the dialog, fills it in, clicks a button and hands back the
 * result. Message box hook, modal hook and provider are shared by the process, so the fixture
 * resets them after each test. The last test logs on from another thread, where neither dialog may
 * appear.
 */
#include "mailstore/forms/stores/logon_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <thread>

#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/stores/profile_chooser.h"
#include "mailstore/forms/stores/vim_login_form.h"
#include "mailstore/systems/mail_system_kind.h"
#include "mailstore/systems/vim_mail_system.h"
#include "platform/mapi/mapi.h"
#include "platform/win/message_box.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

// A post office that takes one password and notes what it was offered.
class OnePasswordVim : public mail::TVimProvider {
 public:
  std::vector<std::string> offered;
  int32_t VIMInitialize() override { return 0; }
  void VIMTerminate() override {}
  // These defaults are what the login dialog is expected to show when the first session has
  // failed.
  int32_t VIMGetDefaultSessionInfo(std::string* path, std::string* name) override {
    *path = "\\\\po\\ccmail";
    *name = "ann";
    return 0;
  }
  int32_t VIMOpenSession(const std::string&, const std::string& name, const std::string& pw, int32_t, int32_t,
                         uint64_t* session) override {
    offered.push_back(name + "/" + pw);
    // The password is compared in Windows-1252, where é is the single byte E9; a UTF-8 password
    // (C3 A9) would be refused.
    if (pw != "s\xE9same") return 7;
    *session = 1;
    return 0;
  }
  int32_t VIMCloseSession(uint64_t) override { return 0; }
  void VIMStatusText(uint64_t, int32_t, std::string* text, std::string* extended) override {
    *text = "refused";
    extended->clear();
  }
  int32_t VIMOpenMessageContainer(uint64_t, const std::string&, uint64_t* c) override {
    *c = 2;
    return 0;
  }
  int32_t VIMCloseMessageContainer(uint64_t) override { return 0; }
  // The tests only log on and off, so the calls that read messages just report 1.
  int32_t VIMEnumerateMsgAttrValues(uint64_t, int32_t, uint64_t*, int32_t, size_t,
                                    std::vector<std::string>*) override {
    return 1;
  }
  int32_t VIMEnumerateMessages(uint64_t, uint64_t*, int32_t, int32_t, const std::string&,
                               std::vector<mail::TVimMessageEntry>*) override {
    return 1;
  }
  int32_t VIMOpenMessage(uint64_t, uint64_t, uint64_t*) override { return 1; }
  int32_t VIMGetMessageHeader(uint64_t, int32_t, size_t, std::string*) override { return 1; }
  int32_t VIMEnumerateMessageRecipients(uint64_t, int32_t, uint64_t*, mail::TVimRecipient*) override { return 1; }
  int32_t VIMEnumerateMessageItems(uint64_t, int32_t, std::vector<uint64_t>*) override { return 1; }
  int32_t VIMGetMessageItem(uint64_t, uint64_t, const std::string&, size_t, std::string*) override { return 1; }
  int32_t VIMCloseMessage(uint64_t) override { return 0; }
};

class LogonDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading the library has normally installed the hooks already, and then this does nothing; it
    // puts them back if they were removed.
    InstallLogonDialogs();
    // Answers message boxes with OK at once, so that none waits for a user.
    old_box_ = plat::SetMessageBoxHook([](plat::HWND, const char*, const char*, unsigned) { return plat::IDOK; });
  }
  void TearDown() override {
    // The modal hooks capture locals of the test body by reference, so they must not outlive the
    // test.
    SetModalHookForTests({});
    mail::SetVimProvider(nullptr);
    plat::SetMessageBoxHook(old_box_);
  }
  plat::MessageBoxHook old_box_;
};

TEST_F(LogonDialogs, VimLoginFormShowsAndGivesBackItsValues) {
  TDlgVimLogin form;
  EXPECT_EQ(form.windowTitle(), "VIM Login");
  EXPECT_EQ(form.Details->text(), "Details");
  EXPECT_EQ(form.bRemember->text(), "Remember and auto-logon");
  EXPECT_EQ(form.btn_OK->text(), "&OK");
  EXPECT_TRUE(form.btn_OK->isDefault());
  EXPECT_EQ(form.btn_cancel->text(), "&Cancel");
  EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
  const mail::TVimLoginValues in{"Z\xFCrich", "pw", "\\\\po\\x", true};
  form.SetValues(in);
  // The byte FC in the values is ü in Windows-1252 and must reach the widget as the same
  // character, C3 BC in UTF-8; Values then has to give back the single byte.
  EXPECT_EQ(form.Name->text(), QString::fromUtf8("Z\xC3\xBCrich"));
  const mail::TVimLoginValues out = form.Values();
  EXPECT_EQ(out.Name, in.Name);
  EXPECT_EQ(out.Password, in.Password);
  EXPECT_EQ(out.Path, in.Path);
  EXPECT_TRUE(out.Remember);
}

// The VIM system's logon through the dialog: the first session fails, the
// dialog shows the defaults, the user types the password; Cancel fails it.
TEST_F(LogonDialogs, VimLogonAsksThroughTheDialog) {
  auto vim = std::make_shared<OnePasswordVim>();
  mail::SetVimProvider(vim);
  int shown = 0;
  // The click sets the dialog's result, and returning it tells the logon how the dialog ended.
  SetModalHookForTests([&](QDialog* d) {
    auto* form = dynamic_cast<TDlgVimLogin*>(d);
    EXPECT_NE(form, nullptr);
    // Ends the logon as a cancel if another dialog turns up, instead of using a null pointer.
    if (!form) return static_cast<int>(QDialog::Rejected);
    ++shown;
    EXPECT_EQ(form->Name->text(), "ann");
    EXPECT_EQ(form->Path->text(), "\\\\po\\ccmail");
    EXPECT_EQ(form->Password->text(), "");
    form->Password->setText(QString::fromUtf8("s\xC3\xA9same"));
    form->btn_OK->click();
    return form->result();
  });
  auto system = mail::NewVimMailSystem(mail::kVim);
  ASSERT_TRUE(system->Logon({}));
  EXPECT_EQ(shown, 1);
  // One offer comes from the attempt before the dialog and one from the typed password, which
  // arrives converted from UTF-8 to Windows-1252.
  ASSERT_EQ(vim->offered.size(), 2u);
  EXPECT_EQ(vim->offered[1], "ann/s\xE9same");
  system->Logoff();

  vim->offered.clear();
  SetModalHookForTests([&](QDialog* d) {
    static_cast<TDlgVimLogin*>(d)->btn_cancel->click();
    return d->result();
  });
  auto cancelled = mail::NewVimMailSystem(mail::kVim);
  EXPECT_FALSE(cancelled->Logon({}));
  // Only the attempt made before the dialog is counted: after Cancel no second session is tried.
  EXPECT_EQ(vim->offered.size(), 1u);
}

TEST_F(LogonDialogs, ProfileChooserOffersTheProfilesWithTheDefaultSelected) {
  // Profile names go in and out as UTF-8 here, unlike the Windows-1252 values of the VIM form.
  TProfileChooser form({"Home", "Work", "Caf\xC3\xA9"}, "Work");
  EXPECT_EQ(form.windowTitle(), "Choose Profile");
  EXPECT_EQ(form.Label1->text(), "&Profile Name:");
  ASSERT_EQ(form.cb_profile->count(), 3);
  EXPECT_EQ(form.cb_profile->itemText(2), QString::fromUtf8("Caf\xC3\xA9"));
  EXPECT_EQ(form.Profile(), "Work");
  form.cb_profile->setCurrentIndex(2);
  EXPECT_EQ(form.Profile(), "Caf\xC3\xA9");
  // A default that is not in the list falls back to the first profile; with no profiles at all, OK
  // is disabled.
  TProfileChooser unknown({"Home"}, "Gone");
  EXPECT_EQ(unknown.Profile(), "Home");
  TProfileChooser none({}, "");
  EXPECT_FALSE(none.btn_ok->isEnabled());
}

// A logon whose profile is not known asks through the chooser; Cancel is the
// user's cancel.
TEST_F(LogonDialogs, MapiLogonWithoutAKnownProfileAsksForOne) {
  const std::string dir = kelm::test::MakeTempDir("chooser");
  // The logon below succeeds with this text as content, so no real store file is needed.
  kelm::test::WriteFile(dir + "/a.pst", "not a store");
  ASSERT_EQ(plat::mapi::WriteProfile("Work", {dir + "/a.pst"}, true), 0);
  ASSERT_EQ(plat::mapi::WriteProfile("Home", {dir + "/a.pst"}, false), 0);
  std::vector<std::string> offered;
  SetModalHookForTests([&](QDialog* d) {
    auto* form = static_cast<TProfileChooser*>(d);
    for (int i = 0; i < form->cb_profile->count(); ++i)
      offered.push_back(form->cb_profile->itemData(i).toByteArray().toStdString());
    EXPECT_EQ(form->Profile(), "Work");
    // Picks the profile that is not preselected, so the session's name proves that the choice was
    // used and not the default.
    form->cb_profile->setCurrentIndex(form->cb_profile->findText("Home"));
    form->btn_ok->click();
    return d->result();
  });
  std::shared_ptr<plat::mapi::Session> session;
  // The empty name stands for no known profile, which together with MAPI_LOGON_UI brings up the
  // chooser.
  ASSERT_EQ(plat::mapi::Session::Logon("", plat::mapi::MAPI_LOGON_UI, &session), plat::mapi::S_OK);
  EXPECT_EQ(session->profile(), "Home");
  EXPECT_EQ(offered.size(), 2u);

  SetModalHookForTests([](QDialog* d) {
    static_cast<TProfileChooser*>(d)->btn_cancel->click();
    return d->result();
  });
  // A name with no profile behind it asks as well. Cancel must end the logon here; taking the
  // default profile is kept for when no dialog can be shown.
  EXPECT_EQ(plat::mapi::Session::Logon("Removed", plat::mapi::MAPI_LOGON_UI, &session), plat::mapi::MAPI_E_USER_CANCEL);
}

// Off the application's thread no widget can be made: the logon takes the
// default profile, as one without a user to ask does, and VIM cancels.
TEST_F(LogonDialogs, OffTheApplicationThreadNoDialogRuns) {
  const std::string dir = kelm::test::MakeTempDir("chooser");
  kelm::test::WriteFile(dir + "/a.pst", "not a store");
  ASSERT_EQ(plat::mapi::WriteProfile("Work", {dir + "/a.pst"}, true), 0);
  int shown = 0;
  SetModalHookForTests([&](QDialog* d) {
    ++shown;
    return static_cast<int>(d->result());
  });
  auto vim = std::make_shared<OnePasswordVim>();
  mail::SetVimProvider(vim);
  // This and vim_logged_on start at the opposite of what is expected, so a logon that never ran
  // would fail the test.
  plat::mapi::HResult hr = -1;
  std::shared_ptr<plat::mapi::Session> session;
  bool vim_logged_on = true;
  // The join makes the results written by the thread visible to the checks below without a lock.
  std::thread([&] {
    hr = plat::mapi::Session::Logon("", plat::mapi::MAPI_LOGON_UI, &session);
    vim_logged_on = mail::NewVimMailSystem(mail::kVim)->Logon({});
  }).join();
  EXPECT_EQ(hr, plat::mapi::S_OK);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->profile(), "Work");
  EXPECT_FALSE(vim_logged_on);
  // The hook's dialog would count as cancelled by default, so this count is what tells a dialog
  // never shown from one shown and refused.
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace kelm::forms
