// KELM_Multiplex code 119: a document's text written into a temporary file
// through the export, read in an instance of its own that leaves the
// caller's as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/host_folder_index.h"

namespace kelm::e2e {
namespace {

using namespace std::string_literals;

// A Framework III file: the file's header, a frame of type 20 that leads to
// the text frame of type 9 after it (a paragraph end inside its text).
std::string FrameworkFile() {
  auto u16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  std::string s = "\x01\x10\x02\x20\x03\x30"s + u16(0xFBED) + u16(0);
  s.resize(48, '\0');
  s += u16(1) + "\0\0\0\x14"s + u16(0) + u16(0);
  s.resize(64, '\0');
  const std::string text = "Petrel\rbeacon\0\x81\0tally"s;
  s += u16(3) + "\0\0\0\x09"s + u16(static_cast<int>(text.size())) + u16(0) + text + '\0';
  s.resize(112, '\0');
  return s;
}

class TextFileExportTest : public FolderIndexTest {
 protected:
  // Code 119 on the document `path` (native) read as `format`: the name it
  // hands back, in native form ("" when none).
  std::string Convert(const std::string& path, intptr_t format) {
    char buffer[300] = {};
    std::snprintf(buffer, sizeof buffer, "%s", Win(path).c_str());
    intptr_t p = reinterpret_cast<intptr_t>(buffer), o = format;
    KELM_Multiplex(119, &p, &o, err_);
    const std::string name = buffer;
    if (name.empty()) return name;
    EXPECT_EQ(name.rfind("C:\\", 0), 0u) << name;
    std::string native = name.substr(2);
    for (char& c : native)
      if (c == '\\') c = '/';
    return native;
  }
};

TEST_F(TextFileExportTest, TheDocumentsCodesFillANewPrivateFile) {
  test::WriteFile(idx_ + "/note.txt", "harbour ferry\r\nsecond line\r\n");
  test::WriteFile(idx_ + "/beacon.fw3", FrameworkFile());
  test::WriteFile(idx_ + "/page.htm",
                  "<html><head><title>T</title></head><body><p>Calm <b>sea</b></p></body></html>");
  const struct {
    const char* file;
    intptr_t format;
    std::string text;
  } cases[] = {
      {"note.txt", 2, "harbour ferry\rsecond line\r"},  // the reader's line ends
      {"beacon.fw3", 33, "\x0ePetrel\rbeacon\x0etally"},  // detected
      {"beacon.fw3", 0x7F00 | 18, "\x0ePetrel\rbeacon\x0etally"},  // the low byte counts
      {"page.htm", 49, "T\r\x0e" "Calm sea\r"},
  };
  std::string names;
  for (const auto& c : cases) {
    const std::string name = Convert(idx_ + "/" + c.file, c.format);
    EXPECT_EQ(Text(err_), "") << c.file;
    ASSERT_FALSE(name.empty()) << c.file;
    EXPECT_EQ(names.find(name), std::string::npos) << "a new file each time: " << name;
    names += name + "\n";
    EXPECT_EQ(test::ReadFile(name), c.text) << c.file;
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    // In the engine's private folder of the test's temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    EXPECT_EQ(name.rfind(std::string(tmp ? tmp : "/tmp") + "/kelm-", 0), 0u) << name;
    unlink(name.c_str());
  }
}

TEST_F(TextFileExportTest, ADocumentThatDoesNotOpenGivesNoNameAndNoError) {
  test::WriteFile(idx_ + "/plain.fw3", "not a framework file at all");
  const struct {
    std::string path;
    intptr_t format;
  } cases[] = {{idx_ + "/missing.txt", 2}, {idx_ + "/plain.fw3", 18}, {idx_ + "/plain.fw3", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.path, c.format), "") << c.path << " " << c.format;
    EXPECT_EQ(Text(err_), "") << c.path;
  }
}

// The scratch instance's errors go with it: a damaged document (a type 0
// frame linked to itself, whose text comes again at each round until the
// reader gives up) gives the text read before its end, and no error.
TEST_F(TextFileExportTest, ErrorsOfTheReadingAreDropped) {
  std::string looped = FrameworkFile().substr(0, 48) + "\0\0\0\0\0\0\x04\0\0\0Loop\0"s;
  looped.resize(64, '\0');
  test::WriteFile(idx_ + "/looped.fw3", looped);
  const std::string name = Convert(idx_ + "/looped.fw3", 18);
  EXPECT_EQ(Text(err_), "");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(test::ReadFile(name).substr(0, 11), "\x0eLoop\x0eLoop\x0e");
  unlink(name.c_str());
}

// The caller's open database, result list and open document are as they
// were, and its instance is still the current one.
TEST_F(TextFileExportTest, TheCallersInstanceIsLeftAsItWas) {
  std::string note;
  for (int i = 1; i <= 40; ++i) note += "harbour line " + std::to_string(i) + "\r\n";
  test::WriteFile(docs_ + "/note.txt", note);
  test::WriteFile(idx_ + "/other.fw3", FrameworkFile());
  Create("Version 6\r\nFORMATS ASCII\r\nASCII docs\\*.TXT\r\n");
  ASSERT_EQ(Found("harbour"), 1);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  char line[300] = {};
  Get_Document_Line(h, 1, line, err_);
  const std::string first = line;

  const std::string name = Convert(idx_ + "/other.fw3", 33);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(test::ReadFile(name), "\x0ePetrel\rbeacon\x0etally");
  unlink(name.c_str());

  intptr_t current = 0;
  KELM_Multiplex(40, &current, nullptr, err_);
  EXPECT_EQ(current, handle_);
  Get_Document_Line(h, 1, line, err_);
  EXPECT_EQ(std::string(line), first);
  Get_Document_Line(h, lines, line, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_NE(std::string(line).find("line 40"), std::string::npos) << line;
  Close_Document(h, err_);
  EXPECT_EQ(Found("harbour"), 1);
}

}  // namespace
}  // namespace kelm::e2e
