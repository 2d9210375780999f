/*
 * Runs the exported-dialog entry point and the folder picker without a user: zero timers close the
 * dialogs or click their buttons once an event loop runs. The tests need a QApplication that
 * already exists and belongs to the test's thread, since the first case passes it as the caller's
 * own.
 */
#include "mailstore/forms/stores/library_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <thread>

#include "mailstore/forms/controls/folder_picker.h"
#include "platform/fs/drive_map.h"

namespace kelm::forms {
namespace {

// A dialog that closes itself with result 7 as soon as its loop runs, noting
// the objects the library worked under meanwhile.
QDialog* SelfClosing(TLibraryObjects* seen) {
  auto* d = new QDialog;
  // With d as context the timer is dropped if the dialog goes first; otherwise it fires inside the
  // dialog's loop, while the caller's objects are still in place.
  QTimer::singleShot(0, d, [d, seen] {
    *seen = LibraryObjects();
    d->done(7);
  });
  return d;
}

TEST(LibraryFormTest, CallerObjectsAreUsedOnlyWhenBothAreTheProcesssOwn) {
  int screen = 0;
  void* app = QCoreApplication::instance();
  int foreign_app = 0;
  const struct {
    void* application;
    void* screen;
    bool under_caller;
  } cases[] = {
      {app, &screen, true},
      {app, nullptr, false},
      {nullptr, &screen, false},
      {&foreign_app, &screen, false},  // not this process's application
  };
  for (const auto& c : cases) {
    // The address 1 matches no expected value, so a dialog that never ran would fail the checks
    // below.
    TLibraryObjects seen{reinterpret_cast<void*>(1), nullptr};
    // Refused objects still give 7, because the dialog then runs under the library's own
    // application.
    EXPECT_EQ(RunExportedForm(c.application, c.screen, [&] { return SelfClosing(&seen); }), 7);
    EXPECT_EQ(seen.application, c.under_caller ? app : nullptr);
    EXPECT_EQ(seen.screen, c.under_caller ? static_cast<void*>(&screen) : nullptr);
    EXPECT_EQ(LibraryObjects().application, nullptr) << "the library's own objects come back";
  }
}

TEST(LibraryFormTest, NoDialogRunsOffTheApplicationsThread) {
  int made = 0;
  int result = 0;
  std::thread([&] {
    result = RunExportedForm(nullptr, nullptr, [&]() -> QDialog* {
      ++made;
      return nullptr;
    });
  }).join();
  EXPECT_EQ(result, -1);
  // A factory returning null gives -1 too, so only this count shows that the thread was checked
  // before anything was made.
  EXPECT_EQ(made, 0);
}

TEST(FolderPickerTest, SelectsAndGivesBackFoldersInWindowsForm) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(std::getenv("TMPDIR")) / "picker";
  fs::create_directories(root / "Mail" / "Inbox");
  ASSERT_TRUE(plat::SetDriveRoot('M', root.string()));
  Tfldselect picker(nullptr);
  EXPECT_EQ(OpenFolderPicker(), &picker);
  EXPECT_EQ(picker.windowTitle(), "Select Folder");
  // The letter case differs from the folders made above; the selection comes back as they are
  // spelled on disk.
  picker.SelectFolder("m:\\mail\\INBOX");
  EXPECT_EQ(picker.SelectedPath(), "M:\\Mail\\Inbox");
  picker.SelectFolder("M:\\Mail\\Missing");
  EXPECT_EQ(picker.SelectedPath(), "M:\\Mail\\Inbox") << "a missing folder keeps the selection";
  plat::ResetDriveMap();
}

TEST(FolderPickerTest, OkGivesTheSelectionAndCancelNothing) {
  namespace fs = std::filesystem;
  const fs::path cwd = fs::current_path();
  for (const bool ok : {true, false}) {
    // Queued before PickFolder blocks, so it fires within the picker's loop.
    QTimer::singleShot(0, [ok] {
      Tfldselect* open = OpenFolderPicker();
      ASSERT_NE(open, nullptr);
      (ok ? open->btn_ok : open->btn_cancel)->click();
    });
    const std::optional<std::string> chosen = PickFolder(nullptr, "C:\\");
    if (ok) {
      EXPECT_EQ(chosen, std::optional<std::string>("C:\\"));
    } else {
      EXPECT_FALSE(chosen);
    }
    EXPECT_EQ(OpenFolderPicker(), nullptr);
  }
  EXPECT_EQ(fs::current_path(), cwd);
}

}  // namespace
}  // namespace kelm::forms
