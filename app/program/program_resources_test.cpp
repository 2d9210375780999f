/*
 * Runs both resource helpers against real compiled-in resources and fresh temporary folders,
 * covering one successful copy and several ways to get false.
 */
#include "app/program/program_resources.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(ProgramResourcesTest, AResourceIsWrittenAsAFile) {
  const std::string dir = test::MakeTempDir("seed");
  // Longer than the seed, so a write that did not truncate would leave a tail and fail the
  // comparison.
  test::WriteFile(dir + "/KELM.MAL", "old contents that are longer than the seed");
  ASSERT_TRUE(SaveResourceToFile("SEED_MAL", dir + "/KELM.MAL"));
  EXPECT_EQ(test::ReadFile(dir + "/KELM.MAL"), "[KELM MAPI]\r\nFolders=*\r\n");
}

TEST(ProgramResourcesTest, FailuresAreFalse) {
  const std::string dir = test::MakeTempDir("seed");
  EXPECT_FALSE(SaveResourceToFile("NO_SUCH_RESOURCE", dir + "/x"));
  // The resource exists here; the missing parent folder makes the write fail.
  EXPECT_FALSE(SaveResourceToFile("SEED_MAL", dir + "/missing-folder/x"));
  QPixmap picture;
  EXPECT_FALSE(LoadGraphicFromResource("SEED_MAL", &picture));  // not a picture
  EXPECT_FALSE(LoadGraphicFromResource("KELM_SPLASH_SCREEN", &picture));
}

}  // namespace
}  // namespace kelm
