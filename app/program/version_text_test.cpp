#include "app/program/version_text.h"

#include <gtest/gtest.h>

#include "platform/version_block.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// A block made at run time: one made at compile time would lie in this
// test program's own file, beside the program's block.
std::string Block(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
  volatile uint16_t b = build;
  const auto bytes = plat::VersionBlock(major, minor, release, b, plat::kVersionFileApp);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(VersionTextTest, AFileWithABlockGivesBothForms) {
  const std::string file = test::MakeTempDir("ver") + "/prog";
  test::WriteFile(file, std::string("\x7f" "ELF ") + std::string(300, '\0') + Block(1, 2, 0, 126) + "tail");
  EXPECT_EQ(GetFileVersionText(file, false), "1.2.0.126");
  EXPECT_EQ(GetFileVersionText(file, true), "Version 1.2 (build 126)");
}

TEST(VersionTextTest, NoBlockOrNoFileGivesEmpty) {
  const std::string dir = test::MakeTempDir("ver");
  // A block cut short is none.
  test::WriteFile(dir + "/plain", "no version here " + Block(1, 2, 3, 4).substr(0, 80));
  EXPECT_EQ(GetFileVersionText(dir + "/plain", false), "");
  EXPECT_EQ(GetFileVersionText(dir + "/absent", false), "");
  EXPECT_EQ(GetFileVersionText(dir, true), "") << "a folder";
}

TEST(VersionTextTest, TheRunningProgramCarriesItsVersion) {
  EXPECT_EQ(GetFileVersionText("", false), ProgramVersion());
  EXPECT_EQ(std::string(ProgramVersion()).substr(0, 6), "1.2.0.");
  EXPECT_EQ(GetFileVersionText("", true).substr(0, 18), "Version 1.2 (build");
}

}  // namespace
}  // namespace kelm
