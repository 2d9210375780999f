/*
 * Checks what an attachment's temporary file takes from the attachment's name, who may open the
 * file and its folder, and how long the folder lives. The second test goes through one lifetime in
 * order: create, inspect, remove, create again.
 */
#include "mailstore/mail_temp_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kelm::mail {
namespace {

TEST(MailTempFile, OnlyAPlainExtensionOfTheAttachmentNameIsKept) {
  struct Case {
    std::string name;
    std::string ext;
  };
  // The expected extension includes its dot and is kept whole or not at all: 16 characters pass,
  // 17 give nothing, and so does a blank or a non-ASCII byte within it. Only the part after the
  // last dot counts.
  const Case cases[] = {
      {"report.pdf", ".pdf"},        {"archive.tar.GZ", ".GZ"},        {"noext", ""},
      {"trailing.", ""},             {"../../etc/passwd", ""},         {"a.b/../../x", ""},
      {"..\\..\\boot.ini", ".ini"},  {"x.p\xE4t", ""},                 {"x.bad ext", ""},
      {"x.exe\r\n.txt", ".txt"},     {"x.1234567890123456", ".1234567890123456"},
      {"x.12345678901234567", ""},   {"", ""},                         {".bashrc", ".bashrc"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentExtension(c.name), c.ext) << c.name;
}

TEST(MailTempFile, FilesAreNewPrivateAndInAFolderOfTheirOwn) {
  std::string a, b;
  const int fa = CreateAttachmentTempFile("../../../etc/cron.d/evil.sh", 255, &a);
  // The same name a second time must give another file in the same folder.
  const int fb = CreateAttachmentTempFile("../../../etc/cron.d/evil.sh", 255, &b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 3), ".sh");
  EXPECT_EQ(a.find(".."), std::string::npos);
  EXPECT_EQ(a.find("cron"), std::string::npos);
  EXPECT_EQ(a.substr(0, a.rfind('/')), b.substr(0, b.rfind('/')));
  EXPECT_NE(fcntl(fa, F_GETFD) & FD_CLOEXEC, 0);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(a.substr(0, a.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  close(fa);
  close(fb);
  // The folder stays while it holds files, and goes when empty.
  RemoveAttachmentFolderIfEmpty();
  // Closing the descriptors leaves the files in place, so the folder must survive until both are
  // unlinked.
  EXPECT_EQ(access(a.c_str(), F_OK), 0);
  unlink(a.c_str());
  unlink(b.c_str());
  const std::string folder = a.substr(0, a.rfind('/'));
  RemoveAttachmentFolderIfEmpty();
  EXPECT_NE(access(folder.c_str(), F_OK), 0);
  // A new folder is made when the old one has gone.
  std::string c;
  const int fc = CreateAttachmentTempFile("x.txt", 255, &c);
  ASSERT_GE(fc, 0);
  close(fc);
  unlink(c.c_str());
  // A path longer than the caller's buffer is not made.
  EXPECT_EQ(CreateAttachmentTempFile("x.txt", 10, &c), -1);
  RemoveAttachmentFolderIfEmpty();
}

}  // namespace
}  // namespace kelm::mail
