/*
 * Drives the mail locations window as a user would, with real clicks on its buttons, and checks
 * the search of a folder tree for mail files. The choosers behind Add and Browse are replaced by
 * functions that return fixed paths, so no file dialog opens and waits. TwoStores supplies the
 * window's input, and Stores() gives back the choice that the clicks have made. The last test
 * needs no window: it builds a small tree on disk and removes it at the end.
 */
#include "app/search/mail_locations_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/program/user_folders.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// One store with a file and one without a folder, so one window shows both the filled and the
// empty case.
std::vector<TStoreLocation> TwoStores() {
  TStoreLocation ol{kOutlookStore, "Outlook Emails", "/home/ann/.local/share/KELMemail.search/Outlook/", {}, true};
  ol.location.files = {"/home/ann/Documents/Outlook Files/archive.pst"};
  TStoreLocation oe{kOutlookExpressStore, "Outlook Express Emails", "/home/ann/idx/OE/", {}, false};
  return {ol, oe};
}

TEST(MailLocationsForm, ShowsTheLocationsInNativePathsAndReturnsTheChoice) {
  TMailLocationsForm form(TwoStores(), true);
  form.show();
  EXPECT_TRUE(form.Intro()->text().contains("indexes your e-mail"));
  // What the program does with the mail is said once, then what the user does.
  EXPECT_EQ(form.Intro()->text().count("KELM:email.search"), 1) << form.Intro()->text().toStdString();
  EXPECT_TRUE(form.Intro()->text().contains("choose Index Now"));
  EXPECT_EQ(form.AcceptButton()->text(), "&Index Now");
  ASSERT_EQ(form.FileList()->count(), 1);
  EXPECT_EQ(form.FileList()->item(0)->text(), "/home/ann/Documents/Outlook Files/archive.pst");
  EXPECT_FALSE(form.RemoveFilesButton()->isEnabled());
  EXPECT_TRUE(form.FolderEdit()->text().isEmpty());
  // The index folders are named as the system writes them.
  bool shown = false;
  for (QLabel* l : form.findChildren<QLabel*>())
    shown = shown || l->text() == "Index kept in /home/ann/idx/OE/";
  EXPECT_TRUE(shown);
  // The chooser returns one new path and one that is already listed, so the list grows from 1 to 2
  // entries, not to 3.
  form.choose_files = [] { return QStringList{"/mnt/old/2019.ost", "/home/ann/Documents/Outlook Files/archive.pst"}; };
  QTest::mouseClick(form.AddFilesButton(), Qt::LeftButton);
  ASSERT_EQ(form.FileList()->count(), 2);  // the same file once
  form.FileList()->item(0)->setSelected(true);
  EXPECT_TRUE(form.RemoveFilesButton()->isEnabled());
  QTest::mouseClick(form.RemoveFilesButton(), Qt::LeftButton);
  form.choose_folder = [] { return QString("/home/ann/OE Store"); };
  QTest::mouseClick(form.BrowseButton(), Qt::LeftButton);
  const std::vector<TStoreLocation> chosen = form.Stores();
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].location.files, std::vector<std::string>{"/mnt/old/2019.ost"});
  EXPECT_EQ(chosen[1].location.folder, "/home/ann/OE Store");
  EXPECT_EQ(chosen[1].index_folder, "/home/ann/idx/OE/");
}

TEST(MailLocationsForm, FromTheMenuItIsOkAndCancel) {
  TMailLocationsForm form(TwoStores(), false);
  EXPECT_EQ(form.AcceptButton()->text(), "OK");
  EXPECT_EQ(form.windowTitle(), "Mail Locations");
}

TEST(MailLocations, FoundLooksForEachStoresFilesInAnyCase) {
  const std::string root = test::MakeTempDir("found");
  test::WriteFile(root + "/b/Mail.OST", "x");
  test::WriteFile(root + "/a/archive.pst", "x");
  // This name contains .pst but ends in .txt, and the next file lies in a folder whose name starts
  // with a dot: the expected list has neither. It also puts /a before /b, though /b was written
  // first.
  test::WriteFile(root + "/a/readme.pst.txt", "x");
  test::WriteFile(root + "/.wine/hidden.pst", "x");
  test::WriteFile(root + "/x/y/OE Store/FOLDERS.DBX", "x");
  const TMailLocation ol = TMailLocations::Found(kOutlookStore, root);
  EXPECT_EQ(ol.files, (std::vector<std::string>{root + "/a/archive.pst", root + "/b/Mail.OST"}));
  EXPECT_EQ(TMailLocations::Found(kOutlookExpressStore, root).folder, root + "/x/y/OE Store");
  EXPECT_TRUE(TMailLocations::Found(kOutlookStore, root + "/missing").files.empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kelm
