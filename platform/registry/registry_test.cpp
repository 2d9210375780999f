/*
 * Exercises the file-backed registry through RegKey and its companion functions, checking both
 * what the calls return and what ends up in the store's files. The fixture removes both root files
 * first, so each test builds the state it needs, through Create or by writing the file's text
 * itself. Where other processes matter, a forked child opens the same store and its verdict comes
 * back as an exit status.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/reg_tree.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

constexpr const char* kBase = "SOFTWARE\\Quorvel\\KELM\\6.0";

// Runs fn in a forked child; true when it returned true there.
bool InChild(const std::function<bool()>& fn) {
  // The child works on a copy of this process's memory: captured variables can be read there, but
  // what it changes in them is lost, so the bool is all that comes back.
  pid_t pid = fork();
  // _exit skips static destructors and leaves stdio buffers copied from the parent unflushed; the
  // child neither repeats pending output nor runs on into the remaining tests.
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal fails WIFEXITED, so a crash inside fn counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Joins the names in folder that contain ".tmp", each followed by a space, so a failed comparison
// with "" prints the leftovers.
std::string StrayFiles(const std::string& folder) {
  std::string stray;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.find(".tmp") != std::string::npos) stray += n + " ";
    }
    closedir(d);
  }
  return stray;
}

// Each test starts from empty stores, also when the tests share a process.
class Registry : public ::testing::Test {
 protected:
  // The results are ignored because a root file need not exist yet. The lock files beside them
  // stay.
  void SetUp() override {
    unlink(RegRootFile(RegRoot::kCurrentUser).c_str());
    unlink(RegRootFile(RegRoot::kLocalMachine).c_str());
  }
};

// The tricky bytes: line ends, the format's own special characters, NUL.
const std::string kNastyText = std::string("a\r\n[Evil]\r\n\"x\"=sz:\"y\"%41%\t]\\") + '\0' + "z\x7f\xe9";

TEST_F(Registry, ValuesWrittenInOneProcessReadBackInAnother) {
  // Holds each byte value once, so a NUL, a line end or a high byte altered on its way through the
  // file shows up.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  {
    // This key goes out of scope before the fork; the child reaches the values through a key of
    // its own.
    RegKey key;
    ASSERT_EQ(key.Create(RegRoot::kCurrentUser, std::string(kBase) + "\\QUERY"), kRegOk);
    ASSERT_EQ(key.WriteString("Draft FontName", "Courier New"), kRegOk);
    ASSERT_EQ(key.SetValue("Raw", kRegSz, kNastyText), kRegOk);
    ASSERT_EQ(key.WriteDword("Index", 0xdeadbeef), kRegOk);
    ASSERT_EQ(key.WriteBinary("Main", binary), kRegOk);
  }
  EXPECT_TRUE(InChild([&] {
    RegKey key;
    // The child reports by returning false: a gtest failure recorded in the forked process would
    // not be counted in the parent.
    if (key.Open(RegRoot::kCurrentUser, std::string(kBase) + "\\QUERY", kRegRead) != kRegOk) return false;
    std::string s, raw, bin;
    uint32_t d = 0, type = 0;
    return key.ReadString("Draft FontName", &s) && s == "Courier New" &&
           key.QueryValue("Raw", &type, &raw) == kRegOk && type == kRegSz && raw == kNastyText &&
           key.ReadDword("Index", &d) && d == 0xdeadbeef && key.ReadBinary("Main", &bin) &&
           bin == binary;
  }));

  // And the other way round, into a cache this process already holds.
  RegKey key;
  ASSERT_EQ(key.Open(RegRoot::kCurrentUser, std::string(kBase) + "\\QUERY"), kRegOk);
  uint32_t d = 0;
  // This read comes before the child's writes, so the process has seen the old number when the
  // file changes under it.
  ASSERT_TRUE(key.ReadDword("Index", &d));
  ASSERT_TRUE(InChild([&] {
    RegKey k;
    return k.Open(RegRoot::kCurrentUser, std::string(kBase) + "\\QUERY") == kRegOk &&
           k.WriteDword("Index", 0x12345678) == kRegOk &&  // same file size as before
           k.WriteString("Added", "by child") == kRegOk;
  }));
  std::string s;
  // The key is not reopened: one that is already open has to show another process's changes at its
  // next read.
  EXPECT_TRUE(key.ReadDword("Index", &d));
  EXPECT_EQ(d, 0x12345678u);
  EXPECT_TRUE(key.ReadString("Added", &s));
  EXPECT_EQ(s, "by child");
}

TEST_F(Registry, MissingValuesAndKeysGiveDefaults) {
  RegKey key;
  // Open does not create what is missing. The failed call leaves the object closed and fit for the
  // Create below.
  EXPECT_EQ(key.Open(RegRoot::kCurrentUser, "SOFTWARE\\Nowhere"), kRegNotFound);
  EXPECT_FALSE(key.IsOpen());
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, std::string(kBase) + "\\OPTIONS"), kRegOk);
  // A failed read must leave the caller's variable alone, so that a default can be put there
  // beforehand.
  std::string s = "default";
  uint32_t d = 7;
  EXPECT_FALSE(key.ReadString("EXTRAWYSIWYG", &s));
  EXPECT_FALSE(key.ReadDword("EXTRAWYSIWYG", &d));
  EXPECT_EQ(s, "default");
  EXPECT_EQ(d, 7u);
  uint32_t type = 0, size = 0;
  // With a null data pointer the query asks for type and size alone; a missing value is still
  // reported as not found.
  EXPECT_EQ(key.QueryValue("EXTRAWYSIWYG", &type, nullptr, &size), kRegNotFound);
  // A value of another type is not read as a string or number.
  ASSERT_EQ(key.WriteBinary("Bin", "abcd"), kRegOk);
  // Bin is four bytes long, the size of a DWORD, so it is the type and not the length that makes
  // ReadDword refuse.
  EXPECT_FALSE(key.ReadString("Bin", &s));
  EXPECT_FALSE(key.ReadDword("Bin", &d));
}

// The size argument is the buffer's capacity on the way in and the value's length on the way out,
// which allows asking for the size first and fetching the data second.
TEST_F(Registry, BufferQueryReportsSizeAndRefusesSmallBuffers) {
  RegKey key;
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, kBase), kRegOk);
  ASSERT_EQ(key.SetValue("HOME", kRegSz, "C:\\KELM"), kRegOk);  // stored without NUL
  uint32_t type = 0, size = 0;
  EXPECT_EQ(key.QueryValue("home", &type, nullptr, &size), kRegOk);
  // C:\KELM is seven bytes; the count is the stored length, with no NUL added.
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(type, kRegSz);
  char buf[16] = "untouched";
  // Three bytes cannot hold seven: the call gives the size needed and writes nothing, not even the
  // part that would fit.
  size = 3;
  EXPECT_EQ(key.QueryValue("HOME", &type, buf, &size), kRegMoreData);
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(buf, "untouched");
  size = sizeof buf;
  EXPECT_EQ(key.QueryValue("HOME", &type, buf, &size), kRegOk);
  // The length has to come from size: the data has no NUL of its own, and the end of "untouched"
  // may still follow it in the buffer.
  EXPECT_EQ(std::string(buf, size), "C:\\KELM");
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  RegKey key;
  bool created = false;
  // Create also makes the missing parents: Software\Quorvel is opened further down without having
  // been created by itself.
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, "Software\\Quorvel\\KELMemail.search\\1.2", kRegAllAccess,
                       &created),
            kRegOk);
  EXPECT_TRUE(created);
  ASSERT_EQ(key.WriteString("FontName", "MS Sans Serif"), kRegOk);
  // Replaces type and data together, so a single value remains, now a DWORD.
  ASSERT_EQ(key.WriteDword("FONTNAME", 1), kRegOk);  // the same value

  RegKey again;
  // Outer backslashes are ignored and case does not matter, so this path finds the existing key
  // and created turns false.
  ASSERT_EQ(again.Create(RegRoot::kCurrentUser, "\\SOFTWARE\\QUORVEL\\kelmemail.SEARCH\\1.2\\", kRegAllAccess,
                         &created),
            kRegOk);
  EXPECT_FALSE(created);
  uint32_t d = 0;
  EXPECT_TRUE(again.ReadDword("fontname", &d));
  EXPECT_EQ(d, 1u);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(again.EnumValues(&values), kRegOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "FontName");

  RegKey parent;
  ASSERT_EQ(parent.Open(RegRoot::kCurrentUser, "software\\quorvel"), kRegOk);
  std::vector<std::string> subs;
  ASSERT_EQ(parent.EnumSubKeys(&subs), kRegOk);
  // Only direct children are listed, so 1.2 is absent, and the dot in the name does not divide it.
  EXPECT_EQ(subs, std::vector<std::string>{"KELMemail.search"});
}

// Text that imitates the file's own syntax serves as value name, value data and key name; none of
// it may come back as structure.
TEST_F(Registry, SpecialCharactersNeverMakeKeysOrValues) {
  RegKey key;
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, "Inject"), kRegOk);
  ASSERT_EQ(key.SetValue(kNastyText, kRegSz, kNastyText), kRegOk);
  // The explicit length of 5 keeps the NULs: one ends each string and one more ends the list.
  // Without it the text would stop at the first NUL.
  ASSERT_EQ(key.SetValue("multi", kRegMultiSz, std::string("a\0b\0\0", 5)), kRegOk);
  ASSERT_EQ(key.SetValue("odd", 99, kNastyText), kRegOk);
  RegKey sub;
  ASSERT_EQ(sub.Create(RegRoot::kCurrentUser, "Inject\\[x]\r\n\"y\"=%"), kRegOk);

  ASSERT_TRUE(InChild([&] {
    RegKey root;
    std::vector<std::string> top, inner;
    std::vector<RegValueInfo> values;
    std::string s;
    uint32_t type = 0;
    // The empty path opens the root itself. Had the [Evil] inside the text been taken for a
    // header, a second key would be listed beside Inject.
    if (root.Open(RegRoot::kCurrentUser, "") != kRegOk || root.EnumSubKeys(&top) != kRegOk) return false;
    RegKey k;
    if (k.Open(RegRoot::kCurrentUser, "Inject") != kRegOk || k.EnumValues(&values) != kRegOk ||
        k.EnumSubKeys(&inner) != kRegOk)
      return false;
    // ReadString accepts a multi-string and drops its closing NULs: of the five bytes stored, a,
    // NUL and b come back.
    std::string multi;
    return top == std::vector<std::string>{"Inject"} && values.size() == 3 && values[0].name == kNastyText &&
           inner == std::vector<std::string>{"[x]\r\n\"y\"=%"} &&
           k.QueryValue(kNastyText, &type, &s) == kRegOk && s == kNastyText && type == kRegSz &&
           k.ReadString("multi", &multi) && multi == std::string("a\0b", 3) &&
           k.QueryValue("odd", &type, &s) == kRegOk && type == 99 && s == kNastyText;
  }));

  // Every line of the file is a header, a key or a value.
  std::string text = test::ReadFile(RegRootFile(RegRoot::kCurrentUser));
  size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    // Lines inside the nasty text would also begin with [ or a quote and pass this check; the
    // search for \r and the line count are what catch them.
    EXPECT_TRUE(line[0] == ';' || line[0] == '[' || line[0] == '"') << line;
    EXPECT_EQ(line.find('\r'), std::string::npos);
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 1u + 1 + 1 + 3 + 1);  // header, root, Inject, its values, its subkey
}

TEST_F(Registry, EscapingRoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string back;
  ASSERT_TRUE(reg::Unescape(reg::Escape(all), &back));
  EXPECT_EQ(back, all);
  // These are an escape cut short, a digit that is not hex, and characters that may not stand raw.
  // As Unescape refuses the last three and the round trip above succeeds, Escape has to encode
  // them.
  for (const char* bad : {"%", "%4", "%G0", "a\nb", "\"", "]"}) EXPECT_FALSE(reg::Unescape(bad, &back)) << bad;
}

TEST_F(Registry, DamagedLinesCostOnlyThemselves) {
  std::string file = RegRootFile(RegRoot::kCurrentUser);
  // Both \r\n and bare \n end a line. Under [A\B] only good and str can be read: bad dword has two
  // digits where good has eight, bad hex has an odd number, no end lacks the quote that closes its
  // name, and the garbage line has no valid form.
  test::WriteFile(file,
                  "; KELM settings store, format 1\r\n"
                  "[A\\B]\r\n"
                  "\"good\"=dword:0000002a\r\n"
                  "\"bad dword\"=dword:2a\r\n"
                  "\"bad hex\"=hex:abc\r\n"
                  "\"no end=sz:\"x\"\r\n"
                  "garbage line\r\n"
                  "\"str\"=sz:\"ok%0D%0A\"\r\n"
                  "[A\\%5C]\r\n"
                  "\"lost\"=sz:\"x\"\r\n"
                  "[A\\\\]\r\n"
                  "\"lost2\"=sz:\"x\"\r\n"
                  "[C]\n"
                  "\"type\"=hex(11):0102030405060708\n"
                  "\"unterminated\"=sz:\"abc\n");
  RegKey key;
  ASSERT_EQ(key.Open(RegRoot::kCurrentUser, "a\\b"), kRegOk);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(key.EnumValues(&values), kRegOk);
  // The headers above lost and lost2 are refused, one for an encoded backslash in a name, the
  // other for an empty name. If their values fell to the last good key instead, this count would
  // be 4.
  ASSERT_EQ(values.size(), 2u);
  uint32_t d = 0;
  std::string s;
  EXPECT_TRUE(key.ReadDword("GOOD", &d));
  // 0x2a is 2 * 16 + 10 = 42.
  EXPECT_EQ(d, 42u);
  EXPECT_TRUE(key.ReadString("str", &s));
  EXPECT_EQ(s, "ok\r\n");
  std::vector<std::string> subs;
  RegKey a;
  // A has no header of its own; [A\B] brings its parent into being.
  ASSERT_EQ(a.Open(RegRoot::kCurrentUser, "A"), kRegOk);
  ASSERT_EQ(a.EnumSubKeys(&subs), kRegOk);
  EXPECT_EQ(subs, std::vector<std::string>{"B"});
  RegKey c;
  ASSERT_EQ(c.Open(RegRoot::kCurrentUser, "C"), kRegOk);
  ASSERT_EQ(c.EnumValues(&values), kRegOk);
  ASSERT_EQ(values.size(), 1u);
  // The number in parentheses is the type, and the sixteen hex digits are the value's eight bytes.
  EXPECT_EQ(values[0].type, kRegQword);
  EXPECT_EQ(values[0].size, 8u);
}

TEST_F(Registry, DeletedKeysAndValuesAreGoneForOtherProcesses) {
  RegKey key;
  // This key stays open on Deep while the branch above it is deleted, to show what a key left
  // behind does.
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, std::string(kBase) + "\\AGENTS\\One\\Deep"), kRegOk);
  ASSERT_EQ(key.WriteString("x", "1"), kRegOk);
  RegKey agents;
  ASSERT_EQ(agents.Open(RegRoot::kCurrentUser, std::string(kBase) + "\\AGENTS"), kRegOk);
  ASSERT_EQ(agents.WriteString("keep", "1"), kRegOk);
  ASSERT_EQ(agents.WriteString("drop", "1"), kRegOk);

  // One still contains Deep, so a delete without its subtree is refused and removes nothing.
  EXPECT_EQ(agents.DeleteSubKey("one", /*subtree=*/false), kRegAccessDenied);
  EXPECT_EQ(agents.DeleteValue("DROP"), kRegOk);
  EXPECT_EQ(agents.DeleteValue("DROP"), kRegNotFound);
  ASSERT_TRUE(InChild([&] {
    RegKey a;
    // Without the flag DeleteSubKey takes the whole subtree, so Deep goes along with One.
    return a.Open(RegRoot::kCurrentUser, std::string(kBase) + "\\AGENTS") == kRegOk &&
           a.DeleteSubKey("ONE") == kRegOk && !a.ValueExists("drop") && a.ValueExists("keep");
  }));
  EXPECT_FALSE(RegKeyExists(RegRoot::kCurrentUser, std::string(kBase) + "\\AGENTS\\One"));
  std::string s;
  EXPECT_FALSE(key.ReadString("x", &s));
  // A write through the stale key reports the deletion and does not bring the key back, as the
  // not-found result for One below confirms.
  EXPECT_EQ(key.WriteString("x", "2"), kRegKeyDeleted);
  EXPECT_FALSE(agents.HasSubKeys());
  EXPECT_EQ(RegDeleteKey(RegRoot::kCurrentUser, std::string(kBase) + "\\AGENTS\\One"), kRegNotFound);
  // An empty path means the root, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(RegRoot::kCurrentUser, ""), kRegInvalidParameter);
}

TEST_F(Registry, FilesArePrivateAndLeaveNoTemporaries) {
  RegKey key;
  ASSERT_EQ(key.Create(RegRoot::kCurrentUser, kBase), kRegOk);
  // Repeated rewrites give a leftover temporary file twenty chances to appear.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(key.WriteDword("n", i), kRegOk);
  std::string file = RegRootFile(RegRoot::kCurrentUser);
  const char* dir = getenv("KELM_SETTINGS_DIR");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(file, std::string(dir) + "/user.reg");
  EXPECT_EQ(RegRootFile(RegRoot::kLocalMachine), std::string(dir) + "/machine.reg");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; what remains is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The lock file is meant to stay beside the store, and StrayFiles does not count it, since it
  // looks for ".tmp".
  ASSERT_EQ(stat((file + ".lock").c_str(), &st), 0);
  EXPECT_EQ(StrayFiles(dir), "");
}

TEST_F(Registry, ReadOnlyRootRefusesWrites) {
  RegKey key;
  // Key and value must exist before the root turns read-only, as nothing can be created
  // afterwards.
  ASSERT_EQ(key.Create(RegRoot::kLocalMachine, std::string(kBase) + "\\WYSIWYG\\General"), kRegOk);
  ASSERT_EQ(key.WriteString("HOME", "C:\\VIEWER"), kRegOk);
  RegSetRootReadOnlyForTesting(RegRoot::kLocalMachine, true);
  EXPECT_FALSE(RegRootWritable(RegRoot::kLocalMachine));
  RegKey all, read;
  EXPECT_EQ(all.Open(RegRoot::kLocalMachine, std::string(kBase) + "\\WYSIWYG\\General", kRegAllAccess),
            kRegAccessDenied);
  EXPECT_EQ(all.Create(RegRoot::kLocalMachine, "New"), kRegAccessDenied);
  ASSERT_EQ(read.Open(RegRoot::kLocalMachine, std::string(kBase) + "\\WYSIWYG\\General", kRegRead), kRegOk);
  std::string s;
  EXPECT_TRUE(read.ReadString("home", &s));
  EXPECT_EQ(s, "C:\\VIEWER");
  EXPECT_EQ(read.WriteString("HOME", "x"), kRegAccessDenied);
  EXPECT_EQ(RegDeleteKey(RegRoot::kLocalMachine, kBase), kRegAccessDenied);
  // The switch belongs to the root, not to this test, and SetUp does not reset it: left on, it
  // would make later machine root writes in this process fail.
  RegSetRootReadOnlyForTesting(RegRoot::kLocalMachine, false);
  // The user root is a separate file.
  EXPECT_FALSE(RegKeyExists(RegRoot::kCurrentUser, std::string(kBase) + "\\WYSIWYG"));
}

TEST_F(Registry, ExpandsEnvironmentVariables) {
  setenv("KELM_TEST_VAR", "/opt/x", 1);
  unsetenv("KELM_NOT_SET");
  // A name that is not set stays as written with its percent signs, and the last %, having no
  // partner, is plain text.
  EXPECT_EQ(RegExpandEnvironment("%KELM_TEST_VAR%\\bin;%KELM_NOT_SET%;100%"), "/opt/x\\bin;%KELM_NOT_SET%;100%");
}

}  // namespace
}  // namespace kelm::plat
