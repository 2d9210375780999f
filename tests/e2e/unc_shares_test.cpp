// UNC shares named by network rules, walked by an update run through the
// exports: the scan trace names each share, a share that two rules name is
// walked once, ByPass rules name none, and a fifty-first share is not walked
// but said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/drive_map.h"
#include "platform/fs/exported_shares.h"
#include "tests/e2e/host_folder_index.h"

namespace kelm::e2e {
namespace {

class UncSharesTest : public FolderIndexTest {
 protected:
  void SetUp() override {
    FolderIndexTest::SetUp();
    share_ = test::MakeTempDir("share");
    std::filesystem::create_directories(share_ + "/Sub");
    test::WriteFile(share_ + "/top.txt", "a quokka on the share\r\n");
    test::WriteFile(share_ + "/Sub/deep.txt", "a wombat deeper down\r\n");
    ASSERT_TRUE(plat::SetUncRoot("\\\\FileSrv\\Docs", share_));
  }
  void TearDown() override {
    plat::ResetDriveMap();
    FolderIndexTest::TearDown();
  }
  // The lines of the scan trace.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    const std::string t = test::ReadFile(idx_ + "/KELMLOG.TXT");
    size_t start = 0;
    while (start < t.size()) {
      size_t end = t.find("\r\n", start);
      if (end == std::string::npos) end = t.size();
      lines.push_back(t.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::string share_;
};

TEST_F(UncSharesTest, TheTraceNamesEachShareOnceAndItsDocumentsAreFound) {
  ASSERT_EQ(Zud("SUPPORT SCANTRACE ON"), "");
  Create("Version 6\r\nFORMATS ASCII\r\nUNDER NETWORK\r\n"
         "  ASCII \\\\FILESRV\\DOCS\\*.TXT\r\n"
         "  ASCII \\\\FILESRV\\DOCS\\SUB\\*.TXT\r\n"
         "  BYPASS \\\\OTHER\\SKIPPED\\*.*\r\n");
  const auto trace = Trace();
  const auto at = [&](const std::string& line) {
    return std::find(trace.begin(), trace.end(), line) - trace.begin();
  };
  ASSERT_LT(at("UNC SCAN"), static_cast<long>(trace.size())) << test::ReadFile(idx_ + "/KELMLOG.TXT");
  EXPECT_EQ(at("  UNC FILESRV\\DOCS\\"), at("UNC SCAN") + 1);
  EXPECT_EQ(at("SCANNING \\\\FILESRV\\DOCS\\"), at("UNC SCAN") + 2);
  EXPECT_EQ(Count(trace, "  UNC "), 1) << "one walk of the share both rules name, none of the ByPass rule";
  EXPECT_LT(at("SCANNING \\\\FILESRV\\DOCS\\Sub\\"), static_cast<long>(trace.size()));
  EXPECT_LT(at("UNC SCAN"), at("SCANNING SQL")) << "the shares come before the later sources";

  ASSERT_EQ(Found("quokka"), 1);
  std::string path;
  EXPECT_NE(OpenFirst(&path).find("a quokka on the share"), std::string::npos);
  EXPECT_EQ(path, "\\\\FILESRV\\DOCS\\top.txt");
  ASSERT_EQ(Found("wombat"), 1);
  EXPECT_NE(OpenFirst(&path).find("a wombat deeper down"), std::string::npos);
  EXPECT_EQ(path, "\\\\FILESRV\\DOCS\\Sub\\deep.txt");
}

TEST_F(UncSharesTest, TheFiftyFirstShareIsNotWalkedButSaid) {
  // Fifty-one shares; the last one named is the mapped one.
  std::string cfg = "Version 6\r\nFORMATS ASCII\r\nUNDER NETWORK\r\n";
  for (int i = 1; i <= 50; ++i) cfg += "  ASCII \\\\SRV" + std::to_string(i) + "\\S\\*.TXT\r\n";
  cfg += "  ASCII \\\\FILESRV\\DOCS\\*.TXT\r\n";
  test::WriteFile(idx_ + "/KELM.CFG", cfg);
  ASSERT_EQ(Zud("SUPPORT SCANTRACE ON"), "");
  const std::string error = Zud("CREATE");
  EXPECT_NE(error.find("Nothing could be indexed"), std::string::npos) << error;
  const auto trace = Trace();
  EXPECT_EQ(Count(trace, "  UNC "), 50);
  EXPECT_EQ(Count(trace, "  UNC SRV50\\S\\"), 1);
  EXPECT_EQ(Count(trace, "  UNC FILESRV"), 0);
  EXPECT_EQ(Count_Of(messages_.Report(), "UNC share not scanned - more than 50 shares named: \\\\FILESRV\\DOCS\\"), 1)
      << Joined(messages_.Report());
}

// The share map of an update run names the shares this machine exports
// through Samba on the drives of the rules, and the trace names the platform;
// without Samba the map holds no share of this machine.
TEST_F(UncSharesTest, TheShareMapNamesTheSharesSambaExports) {
  test::WriteFile(docs_ + "/a.txt", "a quokka at home\r\n");
  const std::string conf = idx_ + "/smb.conf";
  test::WriteFile(conf, "[global]\n  netbios name = homebox\n[printers]\n  path = /var/spool\n"
                        "[Docs]\n  path = " + docs_ + "\n");
  const struct {
    std::string conf;
    std::string want;
  } cases[] = {
      {conf, Win(docs_) + "\t\\\\HOMEBOX\\Docs\r\n"},
      {idx_ + "/none.conf", ""},
  };
  for (const auto& c : cases) {
    plat::SetSambaConfig(c.conf, idx_ + "/no-net");
    std::remove((idx_ + "/KELMLOG.TXT").c_str());
    ASSERT_EQ(Zud("SUPPORT SCANTRACE ON"), "");
    Create("Version 6\r\nFORMATS ASCII\r\nUNDER C:\\\r\n  ASCII " + Win(docs_) + "\\*.TXT\r\n");
    Close_Database(err_);
    EXPECT_EQ(test::ReadFile(idx_ + "/KELM.NET"), c.want) << c.conf;
    const auto trace = Trace();
    const auto at = std::find(trace.begin(), trace.end(), "GENERATE KELM.NET");
    ASSERT_NE(at, trace.end()) << test::ReadFile(idx_ + "/KELMLOG.TXT");
    ASSERT_NE(at + 1, trace.end());
    EXPECT_EQ(at[1], "   Platform is Linux");
  }
  plat::SetSambaConfig("", "");
}

}  // namespace
}  // namespace kelm::e2e
