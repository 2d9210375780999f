/*
 * Opens documents through the line layer and checks the result code, the format found and the
 * first code read, then closes them and checks that no file stays open. The format goes in through
 * Rdr() before Line_Open_Document and the outcome is read back from the same shared state, so each
 * case sets it anew. A refused file is tried in a forked child, and the path splitting is checked
 * on strings alone.
 */
#include "engine/input/dispatch/doc_dispatch.h"
#include "engine/input/doc_paths.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::InputFixture;

TEST(DocDispatchTest, OpenResults) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "The quick brown fox jumps over the lazy dog.\r\n";
  struct Row {
    const char* label;
    int format;
    const char* name;  // null: a file that does not exist
    std::string bytes;
    int16_t result;
    int format_after;  // when open
  } rows[] = {
      {"missing file", 2, nullptr, "", 1, 0},
      {"unknown format", 0, "a.txt", text, 2, 0},
      {"bypass format", 1, "a.txt", text, 2, 0},
      {"WordPro", 57, "a.lwp", text, 2, 0},
      {"compiled help", 58, "a.chm", text, 2, 0},
      {"archive", 59, "a.zip", text, 2, 0},
      {"format without a reader", 17, "a.sam", text, 2, 0},
      {"compound file as plain text", 2, "a.txt", test::MakeCompoundFile({{"WordDocument", "x"}}), 1, 0},
      {"automatic: text", 33, "a.txt", text, 0, 2},
      {"automatic: source", 33, "a.pas", text, 0, 8},
      {"automatic: HTML", 33, "a.htm", "<html><body>" + text + "</body></html>", 0, 49},
      {"automatic: empty", 33, "e.txt", "", 2, 0},
      {"automatic: image", 33, "p.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x01'), 2, 0},
      {"text", 2, "a.txt", text, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ShortString path =
        row.name ? InputFixture(row.name, row.bytes) : ShortString("C:\\no\\such\\folder\\missing.txt");
    // An automatic open replaces the format, 33 becoming 2, 8 or 49, so the value left by one row
    // must not reach the next.
    Rdr().Format = static_cast<TDocumentFormat>(row.format);
    Rdr().Options = 0;
    EXPECT_EQ(Line_Open_Document(path), row.result);
    if (row.result == 0) {
      EXPECT_EQ(Rdr().Format, row.format_after);
      // Each text that opens begins with "The"; in the HTML row the 'T' also shows that the tags
      // in front of it are not handed out as text.
      EXPECT_EQ(Rdr().CurrentChar, 'T');  // the first code is ready
      EXPECT_EQ(Rdr().DocumentPath.str(), path.str());
    }
    Line_Close_Document();  // also after a failed open
    EXPECT_FALSE(Rdr().document_open);
    EXPECT_EQ(Rdr().file, nullptr);
  }
}

// A file this process may not read cannot be opened; it is not "in use" (on
// Linux a file held by another is a sharing or lock violation, never 5). The
// open runs in a child without capabilities, so that root is refused too.
TEST(DocDispatchTest, AFileThatMayNotBeReadIsNotInUse) {
  const std::string native = test::MakeTempDir() + "/locked.txt";
  test::WriteFile(native, "The locked text.\r\n");
  ASSERT_EQ(chmod(native.c_str(), 0), 0);
  const ShortString path(*plat::NativeToWin(native));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability call takes two data blocks; with both zero the child loses all
    // its capabilities, while the parent keeps its own.
    __user_cap_data_struct none[2] = {};
    if (syscall(SYS_capset, &header, none) != 0) _exit(100);
    Rdr().Format = 2;
    Rdr().Options = 0;
    const int16_t result = Line_Open_Document(path);
    Line_Close_Document();
    // The result travels as the exit status, and _exit keeps the child from running exit handlers
    // or the remaining tests.
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kOpenCannot);
}

TEST(DocDispatchTest, ContainerFilesAndMemberNames) {
  const struct {
    const char* path;
    const char* container;
    const char* member;
  } rows[] = {
      {"C:\\a\\pack.zip (DOCS\\R.TXT)", "C:\\a\\pack.zip", "DOCS\\R.TXT"},
      {"C:\\a\\help.chm (page.htm) ", "C:\\a\\help.chm", "page.htm) "},
      {"C:\\a\\b.obd (2)", "C:\\a\\b.obd", "2"},
      {"C:\\a\\note.msg (R.DOC)   [__attach_version1.0_#00000000]", "C:\\a\\note.msg", "R.DOC)   [__attach_version1.0_#00000000]"},
      {"C:\\a\\note.msg (P.ZIP)   [__attach_version1.0_#00000001] (IN.TXT)", "C:\\a\\note.msg", "IN.TXT"},
      {"C:\\a\\plain (draft).txt", "C:\\a\\plain (draft).txt", "draft).txt"},
  };
  // With two bracketed parts, as in "note.msg (P.ZIP)   [...] (IN.TXT)", the container is cut at
  // "[" and then after ".msg", while the member starts after the last "(". The member is not
  // trimmed, so the blank after "page.htm)" keeps that bracket in the name.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Doc_Container_File(ShortString(row.path)).str(), row.container);
    EXPECT_EQ(Doc_Member_Name(ShortString(row.path)).str(), row.member);
  }
}

}  // namespace
}  // namespace kelm
