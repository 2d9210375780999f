/*
 * Tests the site file parser, the site lookup, the FTP client's line and path helpers, and whole
 * downloads against local servers. The parser tests write a KELM.FTP into a fresh folder and free
 * the site table at the end, because that table is shared state which would reach the next test.
 * The download tests use a fixture with two servers and three sites, and judge reuse of a
 * connection by the number of logins each fetch reports.
 */
#include "engine/input/sources/ftp_documents.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/files/paths.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

std::string Win(const std::string& native) { return *plat::NativeToWin(native); }

// The mode matters as much as the text: the default 0600 makes the file private, which a password
// in it requires, and tests pass 0644 for the opposite case.
std::string Site_File(const std::string& folder, const std::string& body, mode_t mode = 0600) {
  const std::string path = folder + "/KELM.FTP";
  test::WriteFile(path, body);
  chmod(path.c_str(), mode);
  return Win(path);
}

TEST(FtpSiteFile, SectionsAfterAGapAreNotRead) {
  const std::string dir = test::MakeTempDir("ftpsites");
  ASSERT_TRUE(Ftp_Read_Site_File(Site_File(dir,
      "[Proxy]\r\nName=AUTO\r\n[Source 1]\r\nSite Name=ONE\r\nDomain=h1\r\nRule 01=ASCII \\*.TXT\r\n"
      "Rule 02=HTML \\*.HTM\r\nRule 04=x\r\n[Source 3]\r\nSite Name=THREE\r\nDomain=h3\r\n")));
  // "Source 2" is missing, so reading stops before "Source 3". In the same way "Rule 04" is lost
  // because there is no "Rule 03", which leaves two rules.
  ASSERT_EQ(Ftp_Sites().size(), 1u);
  EXPECT_EQ(Ftp_Sites()[0].port, 21);
  EXPECT_EQ(Ftp_Sites()[0].rules.size(), 2u);
  Ftp_Free_Sites();
  EXPECT_FALSE(Ftp_Sites_Loaded());
}

TEST(FtpSiteFile, WidthsAreCutAndAPasswordNeedsAPrivateFile) {
  const std::string dir = test::MakeTempDir("ftpsites");
  const std::string body = "[Source 1]\r\nSite Name=S\r\nDomain=" + std::string(60, 'd') +
                           "\r\nUserID=" + std::string(30, 'u') + "\r\nPassword=secret\r\nPort=2121\r\n";
  ASSERT_TRUE(Ftp_Read_Site_File(Site_File(dir, body)));
  EXPECT_EQ(Ftp_Sites()[0].server.size(), 50u);
  EXPECT_EQ(Ftp_Sites()[0].user.size(), 20u);
  EXPECT_EQ(Ftp_Sites()[0].port, 2121);
  // The same text that was accepted above now fails through its mode alone, and the sites loaded
  // before are gone too.
  EXPECT_FALSE(Ftp_Read_Site_File(Site_File(dir, body, 0644)));
  EXPECT_TRUE(Ftp_Sites().empty());
  // Without a password the file may be read by others.
  EXPECT_TRUE(Ftp_Read_Site_File(Site_File(dir, "[Source 1]\r\nSite Name=S\r\nDomain=h\r\n", 0644)));
  Ftp_Free_Sites();
}

TEST(FtpSiteFile, SiteLookupIgnoresCaseAndTheLastMatchWins) {
  const std::string dir = test::MakeTempDir("ftpsites");
  ASSERT_TRUE(Ftp_Read_Site_File(Site_File(dir,
      "[Source 1]\r\nSite Name=PUB\r\nDomain=a\r\n[Source 2]\r\nSite Name=OTHER\r\nDomain=b\r\n"
      "[Source 3]\r\nSite Name=Pub\r\nDomain=c\r\nRoot Directory=/srv/files/\r\n")));
  // Sites 1 and 3 differ only in case, so "pub" must give 3. A path without a slash after the site
  // name, another scheme and an unknown name all give 0.
  struct Case {
    const char* path;
    int site;
  } cases[] = {{"ftp://pub/a/b.txt", 3}, {"FTP://OTHER/x", 2}, {"FTP://PUB", 0}, {"HTTP://PUB/x", 0},
               {"FTP://NONE/x", 0}, {"Ftp://other/", 2}};
  for (const Case& c : cases) EXPECT_EQ(Ftp_Site_Index(c.path), c.site) << c.path;
  EXPECT_EQ(Ftp_Remote_Path(Ftp_Sites()[2], "ftp://pub/a/b.txt"), "/srv/files/a/b.txt");
  // Site 1 has no root folder, so the document path starts at "/".
  EXPECT_EQ(Ftp_Remote_Path(Ftp_Sites()[0], "ftp://pub/a/b.txt"), "/a/b.txt");
  Ftp_Free_Sites();
}

TEST(FtpClient, ListLinesAndPaths) {
  // A fixed "now" keeps the year guessed for lines without one independent of the day the test
  // runs.
  const int64_t now = 1781640000;  // 2026-06-16
  plat::FtpEntry e;
  ASSERT_TRUE(plat::FtpParseListLine("-rw-r--r--   1 ann  staff     1234 Jan 05  2021 my file.txt\r", now, &e));
  EXPECT_EQ(e.name, "my file.txt");
  EXPECT_FALSE(e.is_folder);
  EXPECT_EQ(e.size, 1234);
  // A line with a year has no clock time, so the result is midnight UTC of that day.
  EXPECT_EQ(e.write_time, 1609804800);
  ASSERT_TRUE(plat::FtpParseListLine("drwxr-xr-x 2 a b 4096 Jun 10 09:30 docs", now, &e));
  EXPECT_TRUE(e.is_folder);
  // A line with a clock time has no year and gets that of `now`; 09:30 adds 34200 seconds to
  // midnight.
  EXPECT_EQ(e.write_time, 1781083800);
  // A clock time ahead of now is last year's.
  ASSERT_TRUE(plat::FtpParseListLine("-rw-r--r-- 1 a b 1 Dec 24 10:00 x", now, &e));
  EXPECT_EQ(e.write_time, 1766570400);
  // In order: a summary line, an empty line, a symbolic link, an unknown month, the parent folder
  // and a negative size.
  for (const char* bad : {"total 12", "", "lrwxrwxrwx 1 a b 4 Jan 1 2020 l -> x", "-rw 1 a b 1 Foo 1 2020 x",
                          "drwxr-xr-x 2 a b 4096 Jun 10 09:30 ..", "-rw-r--r-- 1 a b -5 Jan 1 2020 x"})
    EXPECT_FALSE(plat::FtpParseListLine(bad, now, &e)) << bad;
  std::string enc;
  ASSERT_TRUE(plat::FtpEncodePath("/pub/a b%/c#?.txt", &enc));
  // The leading slash is written as %2F, which in an FTP URL makes the path start at the server's
  // root instead of the login folder.
  EXPECT_EQ(enc, "%2Fpub/a%20b%25/c%23%3F.txt");
  // A line break would end the FTP command and start a second one, so such a path is refused.
  EXPECT_FALSE(plat::FtpEncodePath("/a\r\nDELE x", &enc));
}

// Both servers offer the same folder to the same user and password, so sites ONE and TWO differ
// only by port. BAD points at the first server with a wrong password.
class FtpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::FtpServer::Available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    srv_ = test::MakeTempDir("ftpsrv");
    test::WriteFile(srv_ + "/a.txt", "alpha text\r\n");
    test::WriteFile(srv_ + "/b.txt", "beta text\r\n");
    utimes_ok_ = true;
    one_ = std::make_unique<test::FtpServer>(srv_, "pw1");
    two_ = std::make_unique<test::FtpServer>(srv_, "pw1");
    const std::string dir = test::MakeTempDir("ftpidx");
    const std::string body = "[Source 1]\r\nSite Name=ONE\r\nDomain=127.0.0.1\r\nUserID=ann\r\nPassword=pw1\r\nPort=" +
                             std::to_string(one_->port()) + "\r\n[Source 2]\r\nSite Name=TWO\r\nDomain=127.0.0.1\r\n"
                             "UserID=ann\r\nPassword=pw1\r\nPort=" + std::to_string(two_->port()) +
                             "\r\n[Source 3]\r\nSite Name=BAD\r\nDomain=127.0.0.1\r\nUserID=ann\r\nPassword=nope\r\n"
                             "Port=" + std::to_string(one_->port()) + "\r\n";
    ASSERT_TRUE(Ftp_Read_Site_File(Site_File(dir, body)));
    Ftp_Bind_WinInet();
  }
  // Runs after a skipped SetUp as well, so it must not count on the servers being there.
  void TearDown() override {
    Ftp_Disconnect();
    Ftp_Free_Sites();
    if (!Rdr().delete_at_close.empty()) plat::DeleteFile(Rdr().delete_at_close.view());
    Rdr().delete_at_close.clear();
  }
  // Fetches and returns the copy's text; the copy is removed.
  std::string Fetch(const char* name, long* opened) {
    ShortString path(name);
    if (!Ftp_Fetch_Document(path, Ftp_Site_Index(name), 0)) return "<failed>";
    *opened = Ftp_Logins();
    EXPECT_EQ(Rdr().delete_at_close.view(), path.view());
    std::string native;
    plat::ResolvePath(path.view(), plat::ResolveMode::kExisting, &native);
    const std::string text = test::ReadFile(native);
    plat::DeleteFile(path.view());
    // The copy is already deleted; clearing the field keeps TearDown from deleting that name
    // again.
    Rdr().delete_at_close.clear();
    return text;
  }
  std::string srv_;
  bool utimes_ok_ = false;
  std::unique_ptr<test::FtpServer> one_, two_;
};

TEST_F(FtpFetchTest, OneConnectionServesASiteAndAnotherServerGetsItsOwn) {
  long opened = -1;
  EXPECT_EQ(Fetch("ftp://one/a.txt", &opened), "alpha text\r\n");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Fetch("FTP://ONE/b.txt", &opened), "beta text\r\n");
  EXPECT_EQ(opened, 0);  // the open connection served it
  EXPECT_EQ(Fetch("ftp://two/a.txt", &opened), "alpha text\r\n");
  // User and password are unchanged, so the session goes on, but the other port needs a login of
  // its own.
  EXPECT_EQ(opened, 1);
}

TEST_F(FtpFetchTest, ADroppedConnectionIsOpenedAgainOnce) {
  long opened = -1;
  EXPECT_EQ(Fetch("ftp://one/a.txt", &opened), "alpha text\r\n");
  one_->Stop();
  one_->Start();  // the same port: the old control connection is gone
  EXPECT_EQ(Fetch("ftp://one/b.txt", &opened), "beta text\r\n");
  // At least one login is required, without fixing which step of the fetch made it.
  EXPECT_GE(opened, 1);
}

TEST_F(FtpFetchTest, FailuresLeaveNoCopyAndNoPasswordInTheReply) {
  ShortString path("ftp://one/missing.txt");
  EXPECT_FALSE(Ftp_Fetch_Document(path, 1, 0));
  EXPECT_EQ(path.view(), "ftp://one/missing.txt");
  EXPECT_TRUE(Rdr().delete_at_close.empty());
  ShortString bad("ftp://bad/a.txt");
  EXPECT_FALSE(Ftp_Fetch_Document(bad, 3, 0));
  const std::string reply = Ftp_Last_Response();
  // The login failed and its connection object is gone, so this reads the saved reply. 530 is the
  // FTP code for "not logged in".
  EXPECT_NE(reply.find("530"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("nope"), std::string::npos);
  // The time stamp of the copy is the server's time of the file.
  struct stat st {};
  ASSERT_EQ(stat((srv_ + "/a.txt").c_str(), &st), 0);
  ShortString good("ftp://one/a.txt");
  ASSERT_TRUE(Ftp_Fetch_Document(good, 1, 0));
  std::string native;
  plat::ResolvePath(good.view(), plat::ResolveMode::kExisting, &native);
  struct stat copy {};
  ASSERT_EQ(stat(native.c_str(), &copy), 0);
  // The time passes through a DOS stamp, which counts in steps of two seconds, so an exact match
  // cannot be expected.
  EXPECT_LE(std::llabs(static_cast<long long>(copy.st_mtime - st.st_mtime)), 2);
}

}  // namespace
}  // namespace kelm
