#include "engine/core/files/file_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(FileBlockTest, ReadsAndWritesBlocks) {
  const std::string path = test::MakeTempDir("blk") + "/data.bin";
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);

  plat::File out;
  plat::FileOptions w;
  w.access = plat::FileAccess::kReadWrite;
  w.create = plat::FileCreate::kCreateAlways;
  ASSERT_EQ(out.OpenNative(path, w), 0);
  uint16_t done = 0;
  EXPECT_EQ(File_Block_Write(out, bytes.data(), 40000, done), 0);
  EXPECT_EQ(done, 40000);  // above 32767: still the real count
  out.Close();

  plat::File in;
  ASSERT_EQ(in.OpenNative(path, plat::FileOptions{}), 0);
  std::vector<char> buf(65535);
  EXPECT_EQ(File_Block_Read(in, buf.data(), 30000, done), 0);
  EXPECT_EQ(done, 30000);
  EXPECT_EQ(std::string(buf.data(), 30000), bytes.substr(0, 30000));
  // A read past the end takes what is there and is no error.
  EXPECT_EQ(File_Block_Read(in, buf.data(), 65535, done), 0);
  EXPECT_EQ(done, 10000);
  EXPECT_EQ(std::string(buf.data(), 10000), bytes.substr(30000));
  EXPECT_EQ(File_Block_Read(in, buf.data(), 10, done), 0);
  EXPECT_EQ(done, 0);
  // Writing to a file opened for reading reports the file layer's code.
  EXPECT_NE(File_Block_Write(in, buf.data(), 10, done), 0);
  EXPECT_EQ(done, 0);
}

TEST(FileBlockTest, ClosedFile) {
  plat::File f;
  char buf[4];
  uint16_t done = 7;
  EXPECT_NE(File_Block_Read(f, buf, 4, done), 0);
  EXPECT_EQ(done, 0);
  done = 7;
  EXPECT_NE(File_Block_Write(f, buf, 4, done), 0);
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace kelm
