#include "app/program/version_text.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Markers are put together at run time: a whole one written here would be
// found in this test program's own file.
std::string Marker(const std::string& version) { return std::string("KELMVERSION") + "INFO=" + version; }

TEST(VersionTextTest, AFileWithAMarkerGivesBothForms) {
  const std::string file = test::MakeTempDir("ver") + "/prog";
  // The key alone (as a search literal stands in a file) is passed over.
  test::WriteFile(file, std::string("\x7f" "ELF ") + Marker("") + std::string(1, '\0') + "junk " + Marker("1.2.0.126;") + "tail");
  EXPECT_EQ(GetFileVersionText(file, false), "1.2.0.126");
  EXPECT_EQ(GetFileVersionText(file, true), "Version 1.2 (build 126)");
}

TEST(VersionTextTest, NoMarkerOrNoFileGivesEmpty) {
  const std::string dir = test::MakeTempDir("ver");
  test::WriteFile(dir + "/plain", "no version here " + Marker("1.2; ") + Marker("1.2.3.99999999;"));
  EXPECT_EQ(GetFileVersionText(dir + "/plain", false), "");
  EXPECT_EQ(GetFileVersionText(dir + "/absent", false), "");
}

TEST(VersionTextTest, AMarkerAcrossTheReadBlocksIsFound) {
  const std::string file = test::MakeTempDir("ver") + "/big";
  std::string bytes((1 << 20) - 10, 'x');
  bytes += Marker("3.4.5.6;");
  test::WriteFile(file, bytes);
  EXPECT_EQ(GetFileVersionText(file, false), "3.4.5.6");
}

TEST(VersionTextTest, TheRunningProgramCarriesItsVersion) {
  EXPECT_EQ(GetFileVersionText("", false), ProgramVersion());
  EXPECT_EQ(std::string(ProgramVersion()).substr(0, 6), "1.2.0.");
}

}  // namespace
}  // namespace kelm
