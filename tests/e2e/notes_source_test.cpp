// An index folder whose KELM.NOT names a Notes database is filled by CREATE
// through the Notes bridge (a stand-in kelmln): each record's words find it
// and a found record opens with its text and title.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "kelm632.h"
#include "platform/fs/drive_map.h"
#include "platform/registry/registry.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;

// Runs CREATE over an index folder whose only configured documents are Notes records, then
// searches and opens what was indexed. SetUp lays out three temporary folders (index, bridge
// module, Notes client) and points the working directory, the module folder and the registry at
// them. These three are process-wide, so TearDown puts the directory back and clears the other
// two. A test calls Create() before Found(), which needs the open database.
class NotesSourceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("notesscan");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Notes\r\nFORMATS ASCII\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    // Two databases are listed, but the tests expect hits from the first alone and still require
    // CREATE to end with an empty error text.
    kelm::test::WriteFile(dir_ + "/KELM.NOT",
                          "[NotesRule0]\r\nServer=Mail/Hub\r\nPort=1352\r\nDocTitle=Subject\r\n"
                          "NSFfilescount=2\r\nNSFfile0=mail\\jdoe.nsf\r\nNSFfile1=missing.nsf\r\n");
    modules_ = kelm::test::MakeTempDir("notesmod");
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libkelmln_standin.so", modules_ + "/libkelmln.so");
    plat::SetModuleFolder(modules_);
    client_ = kelm::test::MakeTempDir("notesclient");
    // Empty files are enough here: the client is recognised by their presence, and the second test
    // removes one of them to make it count as absent.
    kelm::test::WriteFile(client_ + "/nnotes.dll", "");
    kelm::test::WriteFile(client_ + "/js32.dll", "");
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::RegRoot::kLocalMachine, "SOFTWARE\\Lotus\\Notes\\5.0"), plat::kRegOk);
    key.WriteString("Path", WinPath(client_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
  }
  void TearDown() override {
    // Closes from the inside out: find, database, instance, and only then the window that
    // Init_Instance was given.
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    plat::SetModuleFolder("");
    plat::RegDeleteKey(plat::RegRoot::kLocalMachine, "SOFTWARE\\Lotus");
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  void Create() {
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    // No folder is passed, so CREATE works on the current directory, which SetUp changed to dir_.
    ZUD_Function("CREATE", err_);
    ASSERT_EQ(Text(err_), "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  std::string dir_, modules_, client_;
  char* old_ = nullptr;
  plat::HWND window_ = 0;
  kelm::e2e::HostMessages messages_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(NotesSourceScan, RecordsAreIndexedFoundAndOpened) {
  Create();
  const auto pelicans = Found("pelicans");
  ASSERT_EQ(pelicans.size(), 1u) << kelm::e2e::Joined(messages_.Report());
  // The location is built from KELM.NOT: Mail/Hub becomes Mail-Hub, port 1352 follows, and the
  // backslash in mail\jdoe.nsf turns into a slash.
  EXPECT_EQ(*pelicans.begin(), "notes://Mail-Hub:1352/mail/jdoe.nsf?id=42&title=Subject");
  EXPECT_EQ(Found("sandwich").size(), 1u);
  EXPECT_EQ(Found("never").size(), 0u);  // the record the database would not open by index
  // Searched again because Open_Document takes a position in the latest result list, and the
  // search for "never" left that empty.
  ASSERT_EQ(Found("pelicans").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 63);
  bool marked = false;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    // A hit is wrapped in the codes 6 and 2; one such line anywhere in the document suffices.
    marked = marked || std::string(text).find("\x06pelicans\x02") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  Close_Document(h, err_);
}

TEST_F(NotesSourceScan, WithoutTheNotesClientNoRecordIsListed) {
  // Must come before Create(), which still expects no error: a missing client yields an empty
  // index, not a failed run.
  std::filesystem::remove(client_ + "/js32.dll");
  Create();
  EXPECT_EQ(Found("pelicans").size(), 0u);
}

}  // namespace
