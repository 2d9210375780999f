// The two libraries carry their version blocks, read by the platform's one
// reader: the engine's numbers are those Init_Instance gives its hosts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelm632.h"
#include "platform/file_version_info.h"
#include "tests/support/test_env.h"

namespace {

namespace plat = kelm::plat;

TEST(FileVersions, TheLibrariesCarryTheirVersionBlocks) {
  TInstanceInfo info;
  std::memset(&info, 0, sizeof info);
  char err[KELM_ERROR_TEXT_SIZE] = {};
  int16_t handle = 0;
  Init_Instance(0, "", &info, &handle, err);
  ASSERT_EQ(err[0], '\0') << err;
  const std::string version(info.version, strnlen(info.version, sizeof info.version));
  const int build = info.build;
  Close_Instance(err);
  ASSERT_EQ(version, "6.02");

  for (const char* lib : {"libKELM632.so", "libKELMU632.so"}) {
    plat::TFileVersionNumbers n;
    ASSERT_TRUE(plat::ReadFileVersion(kelm::test::BinaryDir() + "/" + lib, &n)) << lib;
    EXPECT_EQ(n.major, 6) << lib;
    EXPECT_EQ(n.minor, 2) << lib;
    EXPECT_EQ(n.release, 0) << lib;
    EXPECT_EQ(n.build, build) << lib;
  }
}

}  // namespace
