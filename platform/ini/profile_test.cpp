/*
 * Checks the profile functions against real files: how text is read, what an edit leaves in place,
 * how buffers are filled, and how writers share a file. Most tests write exact bytes with Fixture,
 * call the functions, and compare either the values returned or the whole file afterwards.
 * Comparing the file byte for byte also catches changes to lines the edit should not touch. The
 * last test forks several writers on one file to exercise the locking.
 */
#include "platform/ini/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// The bytes go in as given, so each test picks its own line ends. The path holds a "/", so it is
// used as it stands and not looked up in the profile folder.
std::string Fixture(const std::string& bytes) {
  std::string path = test::MakeTempDir("ini") + "/KELM.FTP";
  test::WriteFile(path, bytes);
  return path;
}

TEST(Profile, ABatchOfChangesIsAppliedInOrderOrNotAtAll) {
  std::string path = Fixture("; kept\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  // Order shows in the result: x is replaced, [C] is added at the end, [B] goes, and "a" matches
  // [A] despite its case, so w lands after x.
  EXPECT_TRUE(ProfileApply(path, {{"A", "x", "3"}, {"C", "z", "4"}, {"B", "", ""}, {"a", "w", "5"}}));
  EXPECT_EQ(test::ReadFile(path), "; kept\r\n[A]\r\nx=3\r\nw=5\r\n[C]\r\nz=4\r\n");
  // One refused text refuses the whole batch.
  EXPECT_FALSE(ProfileApply(path, {{"A", "x", "6"}, {"A", "v", "line\r\n[D]"}}));
  EXPECT_FALSE(ProfileApply(path, {{"A]", "x", "6"}}));
  // x was valid and came first in the refused batch, yet it still reads 3: nothing was written
  // before the bad entry was found.
  EXPECT_EQ(ProfileGetString(path, "A", "x"), "3");
}

TEST(Profile, EditsKeepOtherLinesAndWriteCrLf) {
  // The line ends are mixed and the last line has none, so the comparison below also proves that
  // each line is rewritten with CR LF.
  std::string path = Fixture(
      "; sites of the FTP reader\n"
      "[Proxy]\n"
      "Name = AUTO\n"
      "\n"
      "[Source 1]\r\n"
      "Site Name=alpha\r\n"
      "Port=21\r\n"
      "; end of source 1\r\n"
      "\r\n"
      "[Old]\n"
      "x=1\n"
      "; belongs to Old\n"
      "[Source 2]\n"
      "Site Name=beta");
  EXPECT_TRUE(ProfileWriteString(path, "source 1", "PORT", "2121"));       // in place, old spelling
  // The new key follows "Port" and stays above the section's closing comment and blank line.
  EXPECT_TRUE(ProfileWriteString(path, "SOURCE 1", "Root Directory", "/pub"));  // after the last key
  EXPECT_TRUE(ProfileWriteString(path, "Source 3", "Site Name", "gamma"));     // a new section at the end
  EXPECT_TRUE(ProfileDeleteKey(path, "PROXY", "name"));
  // The comment inside [Old] goes with it, since a section runs up to the next header.
  EXPECT_TRUE(ProfileDeleteSection(path, "old"));
  EXPECT_EQ(test::ReadFile(path),
            "; sites of the FTP reader\r\n"
            "[Proxy]\r\n"
            "\r\n"
            "[Source 1]\r\n"
            "Site Name=alpha\r\n"
            "Port=2121\r\n"
            "Root Directory=/pub\r\n"
            "; end of source 1\r\n"
            "\r\n"
            "[Source 2]\r\n"
            "Site Name=beta\r\n"
            "\r\n"
            "[Source 3]\r\n"
            "Site Name=gamma\r\n");
  EXPECT_EQ(ProfileSections(path), (std::vector<std::string>{"Proxy", "Source 1", "Source 2", "Source 3"}));
  EXPECT_EQ(ProfileKeys(path, "source 1"), (std::vector<std::string>{"Site Name", "Port", "Root Directory"}));
  // The default 21 is also the old port, so only 2121 proves that the edit was read back.
  EXPECT_EQ(ProfileGetInt(path, "SOURCE 1", "port", 21), 2121);
}

TEST(Profile, ReadingRules) {
  // The text sets a trap for each rule: blanks around "=", one unmatched quote, a line without
  // "=", a key above the first section, and [General] in two parts with three copies of Dup.
  std::string path = Fixture(
      "top=before any section\n"
      "[General]\n"
      "  Quoted  =  \"  padded  \"  \n"
      "Single='x'\n"
      "Half=\"x\n"
      ";Comment=not a key\n"
      "NoEquals\n"
      "Dup=first\n"
      "dup=second\n"
      "Empty=\n"
      "[ Spaced ]\n"
      "a=1\n"
      "[general]\n"
      "Dup=third\n"
      "Later=merged\n");
  // "<def>" tells a key that was not found from one that is empty: Empty gives "", while NoEquals
  // gives "<def>". Quoted loses its quotes but keeps the blanks inside them.
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"General", "quoted", "  padded  "}, {"General", "Single", "x"},     {"General", "Half", "\"x"},
      {"General", ";Comment", "<def>"},    {"General", "NoEquals", "<def>"}, {"GENERAL", "DUP", "first"},
      {"General", "Empty", ""},            {"Spaced", "A", "1"},           {"General", "later", "merged"},
      {"", "top", "<def>"},                {"Missing", "a", "<def>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProfileGetString(path, c.section, c.key, "<def>"), c.want) << c.section << "/" << c.key;
  EXPECT_EQ(ProfileSections(path), (std::vector<std::string>{"General", "Spaced"}));
  // Both parts of [General] are listed as one, with Dup once, in its first spelling and place.
  EXPECT_EQ(ProfileKeys(path, "general"),
            (std::vector<std::string>{"Quoted", "Single", "Half", "Dup", "Empty", "Later"}));
  EXPECT_EQ(ProfileGetString(test::ScratchDir() + "/no such.ini", "a", "b", "def"), "def");
  EXPECT_EQ(ProfileGetString(path, " general\t", "  SINGLE ", "<def>"), "x");  // names are trimmed
  // Deleting a key or a section takes every copy, so none shows through.
  EXPECT_TRUE(ProfileDeleteKey(path, "general", "dup"));
  // Had only the first copy been deleted, "second" or "third" would now be read.
  EXPECT_EQ(ProfileGetString(path, "General", "Dup", "<def>"), "<def>");
  EXPECT_TRUE(ProfileDeleteSection(path, "GENERAL"));
  EXPECT_FALSE(ProfileSectionExists(path, "General"));
  EXPECT_EQ(ProfileGetString(path, "General", "Later", "<def>"), "<def>");
  EXPECT_EQ(ProfileGetString(path, "Spaced", "a"), "1");
}

TEST(Profile, IntegersAsTheProfileFunctionsReadThem) {
  std::string path = Fixture("[n]\na=42\nb= -7\nc=12abc\nd=abc\ne=\nf=99999999999\n");
  // The default 5 separates the cases: an empty or absent key gives 5, but text without digits
  // gives 0. 99999999999 is limited to 2147483647.
  struct Case {
    const char* key;
    int32_t want;
  } cases[] = {{"a", 42}, {"b", -7}, {"c", 12}, {"d", 0}, {"e", 5}, {"missing", 5}, {"f", INT32_MAX}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProfileGetInt(path, "N", c.key, 5), c.want) << c.key;
    // The unsigned form returns the same bits, so -7 comes back as 4294967289.
    EXPECT_EQ(GetPrivateProfileInt("N", c.key, 5, path.c_str()), static_cast<uint32_t>(c.want)) << c.key;
  }
}

TEST(Profile, BuffersAreFilledAsTheWindowsFunctionsFillThem) {
  std::string path = Fixture("[A]\nk1=hello\nk2=x\n[B]\n");
  char buf[32];
  EXPECT_EQ(GetPrivateProfileString("a", "K1", "d", buf, sizeof buf, path.c_str()), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(GetPrivateProfileString("a", "K1", "d", buf, 4, path.c_str()), 3u);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(GetPrivateProfileString("a", "none", "dflt  ", buf, sizeof buf, path.c_str()), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetPrivateProfileString("a", "none", nullptr, buf, sizeof buf, path.c_str()), 0u);
  EXPECT_STREQ(buf, "");

  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path.c_str()), 4u);
  // Compared by length, because a C string comparison would stop at the first NUL. "A" and "B"
  // with their NULs make the 4 counted characters; the fifth byte is the closing NUL.
  EXPECT_EQ(std::string(buf, 5), std::string("A\0B\0\0", 5));
  EXPECT_EQ(GetPrivateProfileString("A", nullptr, "", buf, sizeof buf, path.c_str()), 6u);
  EXPECT_EQ(std::string(buf, 7), std::string("k1\0k2\0\0", 7));
  // A list that does not fit ends in two NULs and gives size - 2.
  EXPECT_EQ(GetPrivateProfileString("A", nullptr, "", buf, 5, path.c_str()), 3u);
  // Size 5 leaves room for three characters, "k1" and its NUL, before the two closing NULs; k2 is
  // dropped.
  EXPECT_EQ(std::string(buf, 5), std::string("k1\0\0\0", 5));
}

TEST(Profile, Win32WritesDeleteWithNullArguments) {
  std::string path = Fixture("[Store 1]\nName=A\nDir=x\n[Store 2]\nName=B\n");
  EXPECT_TRUE(WritePrivateProfileString("store 1", "dir", nullptr, path.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("STORE 2", nullptr, nullptr, path.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("Store 3", "Name", "C", path.c_str()));
  // The new section is set off by a blank line, which the writer adds.
  EXPECT_EQ(test::ReadFile(path), "[Store 1]\r\nName=A\r\n\r\n[Store 3]\r\nName=C\r\n");
  // Deleting what is not there changes nothing and succeeds.
  std::string missing = test::ScratchDir() + "/absent.ini";
  EXPECT_TRUE(WritePrivateProfileString("x", nullptr, nullptr, missing.c_str()));
  // The delete succeeded without creating the file.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST(Profile, TextThatWouldAddLinesIsRefused) {
  std::string original = "[LOG]\r\nSCANNING=1\r\n";
  std::string path = Fixture(original);
  // The NUL case needs an explicit length, or the string would end at "a". " [x" shows that the
  // check sees the name after trimming.
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"LOG", "k", "a\r\n[Evil]"}, {"LOG", "k", "a\nb"}, {"LOG", "k", std::string("a\0b", 3)},
      {"LO]G", "k", "v"},          {"L\nG", "k", "v"},   {"LOG", "a=b", "v"},
      {"LOG", " [x", "v"},         {"LOG", ";c", "v"},   {"LOG", "k\r", "v"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ProfileWriteString(path, c.section, c.key, c.value)) << c.key;
  EXPECT_EQ(test::ReadFile(path), original);
}

TEST(Profile, BareNamesLieInTheProfileFolderAndNewFilesArePrivate) {
  const char* dir = getenv("KELM_SETTINGS_DIR");
  // The test environment has to set this folder, or the bare name would resolve elsewhere.
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(ProfilePath("KELMKNOW.INI"), std::string(dir) + "/KELMKNOW.INI");
  ASSERT_TRUE(ProfileWriteString("KELMKNOW.INI", "Store General", "Left", "10"));
  struct stat st;
  ASSERT_EQ(stat((std::string(dir) + "/KELMKNOW.INI").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ProfileGetInt("KELMKNOW.INI", "store general", "LEFT", 0), 10);

  std::string shared = Fixture("[a]\n");
  // The mode is set outright, so the umask cannot affect the starting point.
  ASSERT_EQ(chmod(shared.c_str(), 0644), 0);
  ASSERT_TRUE(ProfileWriteString(shared, "a", "b", "c"));
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Profile, WritersInSeveralProcessesLoseNothing) {
  std::string path = test::MakeTempDir("ini") + "/kelmemail.ini";
  // Each write replaces the whole file, so a child working from stale text would erase its
  // siblings' keys. The key names differ by child and number, so a lost update shows as a count
  // below 3 * 20 = 60.
  constexpr int kChildren = 3, kKeys = 20;
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    pids[c] = fork();
    if (pids[c] == 0) {
      // The write stands before "&& ok" in the loop, so the remaining keys are still written after
      // a failure.
      bool ok = true;
      for (int k = 0; k < kKeys; ++k)
        ok = ProfileWriteString(path, "LOG", "K" + std::to_string(c) + "_" + std::to_string(k), "1") && ok;
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Counted only after all children have ended, so no write is still under way.
  EXPECT_EQ(ProfileKeys(path, "log").size(), static_cast<size_t>(kChildren * kKeys));
}

}  // namespace
}  // namespace kelm::plat
