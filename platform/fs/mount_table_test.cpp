#include "platform/fs/mount_table.h"

#include <gtest/gtest.h>

namespace kelm::plat {
namespace {

constexpr const char* kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:35 / /mnt/docs rw,relatime shared:20 - cifs //srv/docs rw,vers=3.0\n"
    "41 22 0:36 / /mnt/my\\040mail rw - smb3 //files.example/mail/ann rw\n"
    "42 22 0:37 / /mnt/nfs rw - nfs4 srv:/export rw\n"
    "43 22 0:38 / /mnt/over rw - cifs //old/share rw\n"
    "44 43 0:39 / /mnt/over rw - tmpfs tmpfs rw\n"
    "45 22 0:40 / /mnt/bad rw - cifs //srv rw\n"
    "46 22 0:41 / /mnt/short rw -\n"
    "garbage\n";

TEST(MountTable, TheShareMountedAtAFolder) {
  struct Case {
    const char* folder;
    const char* unc;  // nullptr: none
  } cases[] = {
      {"/mnt/docs", "\\\\srv\\docs"},
      {"/mnt/my mail", "\\\\files.example\\mail\\ann"},  // escaped blank, a folder below the share
      {"/mnt/nfs", nullptr},                          // not an SMB mount
      {"/mnt/over", nullptr},                         // hidden by a later mount
      {"/mnt/bad", nullptr},                          // a source that names no share
      {"/mnt/short", nullptr},
      {"/mnt", nullptr},
      {"/", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = SmbShareMountedAt(kTable, c.folder);
    if (c.unc) {
      ASSERT_TRUE(got) << c.folder;
      EXPECT_EQ(*got, c.unc) << c.folder;
    } else {
      EXPECT_FALSE(got) << c.folder << " " << got.value_or("");
    }
  }
  // This process's own table reads without a share at the root.
  EXPECT_FALSE(SmbShareMountedAt("/").has_value());
}

}  // namespace
}  // namespace kelm::plat
