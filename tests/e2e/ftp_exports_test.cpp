// The FTP exports against a loopback server: a connection is opened once and
// reused, a folder is listed through FTPFindFirst and FTPFindNext with its
// entries' names, kinds and sizes, and the handles close.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kelm632.h"
#include "tests/e2e/host_text.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;

// Drives the FTP exports the way a host does: the number from FTP_Assert_Connection goes into
// FTPFindFirst, and the find handle that returns goes into FTPFindNext and FTPCloseHandle. SetUp
// starts a server over a small tree, then an engine instance, then calls FTP_load_winInet;
// TearDown undoes the engine's part in reverse. The tests share err_, so a text must be read
// before the next call that takes it.
class FtpExports : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kelm::test::FtpServer::Available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    const std::string root = kelm::test::MakeTempDir("ftproot");
    kelm::test::WriteFile(root + "/pub/a.txt", "12345");
    kelm::test::WriteFile(root + "/pub/b.TXT", "1");
    kelm::test::WriteFile(root + "/pub/c.doc", "1");
    kelm::test::WriteFile(root + "/pub/sub/d.txt", "1");
    server_ = std::make_unique<kelm::test::FtpServer>(root, "pw");
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    FTP_load_winInet(err_);
    ASSERT_EQ(Text(err_), "");
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, where handle_ may still be 0 and there
    // is no instance to close.
    if (handle_ > 0) {
      FTPFinalise(err_);
      Close_Instance(err_);
    }
  }
  std::unique_ptr<kelm::test::FtpServer> server_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(FtpExports, AFolderIsListedThroughTheOpenConnection) {
  const intptr_t c = FTP_Assert_Connection("127.0.0.1", "ann", "pw", server_->port(), err_);
  ASSERT_NE(c, 0) << Text(err_);
  EXPECT_EQ(FTP_Assert_Connection("127.0.0.1", "ann", "pw", server_->port(), err_), c);  // reused
  TFtpFindData d{};
  std::set<std::string> names;
  const intptr_t f = FTPFindFirst(c, "/pub/*.txt", &d, 0, 0);
  ASSERT_NE(f, 0);
  // FTPFindFirst has already filled d, so the body runs once before FTPFindNext is asked for
  // another entry.
  for (int more = 1; more; more = FTPFindNext(f, &d)) {
    names.insert(d.cFileName);
    if (std::string(d.cFileName) == "a.txt") {
      EXPECT_EQ(d.nFileSizeLow, 5u);
      EXPECT_EQ(d.dwFileAttributes, 128u);
      EXPECT_NE(d.ftLastWriteTime[1], 0u);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.TXT"}));
  EXPECT_EQ(FTPCloseHandle(f), 1);
  EXPECT_EQ(FTPFindNext(f, &d), 0);
  const intptr_t all = FTPFindFirst(c, "/pub/*.*", &d, 0, 0);
  ASSERT_NE(all, 0);
  int folders = 0, entries = 0;
  for (int more = 1; more; more = FTPFindNext(all, &d)) {
    ++entries;
    folders += d.dwFileAttributes == 16;
  }
  // The four are a.txt, b.TXT, c.doc and the folder sub; d.txt lies inside sub and is not listed.
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(FTPCloseHandle(all), 1);
  EXPECT_EQ(FTPFindFirst(c, "/pub/*.pdf", &d, 0, 0), 0);  // nothing matches
  EXPECT_EQ(FTPFindFirst(c + 1, "/pub/*.*", &d, 0, 0), 0);  // not a connection
  EXPECT_EQ(FTPCloseHandle(12345), 0);
}

TEST_F(FtpExports, AWrongPasswordFailsWithItsText) {
  EXPECT_EQ(FTP_Assert_Connection("127.0.0.1", "ann", "nope", server_->port(), err_), 0);
  EXPECT_EQ(Text(err_), "ERROR:  FTP Connection Failed");
  TFtpFindData d{};
  EXPECT_EQ(FTPFindFirst(0, "/pub/*.*", &d, 0, 0), 0);
}

}  // namespace
