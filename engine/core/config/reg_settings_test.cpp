/*
 * Checks the exported registry calls by writing values first and then reading them back through a
 * helper that picks the machine or user root. One table of cases covers hits, defaults and exact
 * buffer sizes; the stored key is then opened directly to confirm its path. The second test
 * switches a root to read-only and back, and has a child process write a value that the parent
 * must see.
 */
#include "engine/core/config/reg_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fs/test_child.h"
#include "platform/registry/registry.h"

namespace kelm {
namespace {

std::string Read(bool machine, const char* section, const char* name, const char* def,
                 int32_t size, int32_t* len) {
  // At least one byte is allocated, so data() stays usable for a zero size. The '#' filling makes
  // text the call failed to terminate show up as a mismatch.
  std::string buf(static_cast<size_t>(size > 0 ? size : 1), '#');
  *len = machine ? Reg_Read_Machine(section, name, def, size, buf.data())
                 : Reg_Read_User(section, name, def, size, buf.data());
  return std::string(buf.c_str());
}

TEST(RegSettingsTest, ValuesReadBackExactlyAndMissingValuesGiveTheDefault) {
  Reg_Write_User("QUERY", "Font", "Arial");
  Reg_Write_Machine("WYSIWYG\\General", "Viewer", "C:\\VIEW\\V.EXE");

  struct Case {
    bool machine;
    const char* section;
    const char* name;
    const char* def;
    // The size counts the NUL: "Arial" needs 6 bytes, so 6 returns it and 5 falls back to the
    // default.
    int32_t size;
    const char* want;
    int32_t len;
  } cases[] = {
      {false, "QUERY", "Font", "Courier New", 64, "Arial", 5},  // not "Arialer New"
      {false, "query", "FONT", "", 64, "Arial", 5},             // names ignore case
      {true, "WYSIWYG\\General", "Viewer", "", 64, "C:\\VIEW\\V.EXE", 13},
      {false, "QUERY", "Missing", "dflt", 64, "dflt", 4},
      {false, "NOSECTION", "Font", "dflt", 64, "dflt", 4},
      {true, "QUERY", "Font", "m", 64, "m", 1},     // the roots are apart
      {false, "QUERY", "Font", "dflt", 5, "dflt", 4},  // "Arial" and its NUL do not fit
      {false, "QUERY", "Font", "", 6, "Arial", 5},
      {false, "QUERY", "Missing", "longdefault", 5, "long", 4},
  };
  for (const Case& c : cases) {
    int32_t len = -1;
    EXPECT_EQ(Read(c.machine, c.section, c.name, c.def, c.size, &len), c.want) << c.name;
    EXPECT_EQ(len, c.len) << c.name;
  }
  // The key the settings live under.
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::RegRoot::kCurrentUser, "SOFTWARE\\QUORVEL\\KELM\\6.0\\QUERY", plat::kRegRead),
            plat::kRegOk);
  std::string v;
  EXPECT_TRUE(key.ReadString("Font", &v));
  EXPECT_EQ(v, "Arial");
  EXPECT_EQ(Reg_Section_Key("Agents"), "SOFTWARE\\QUORVEL\\KELM\\6.0\\AGENTS");
}

TEST(RegSettingsTest, ReadOnlyStoresStillReadAndWritesElsewhereAreSeen) {
  Reg_Write_Machine("OPTIONS", "Mode", "fast");
  // The switch covers the whole machine root, so it must be turned off again below before later
  // code writes there.
  plat::RegSetRootReadOnlyForTesting(plat::RegRoot::kLocalMachine, true);
  int32_t len = 0;
  EXPECT_EQ(Read(true, "OPTIONS", "Mode", "slow", 32, &len), "fast");
  Reg_Write_Machine("OPTIONS", "Mode", "changed");  // ignored
  EXPECT_EQ(Read(true, "OPTIONS", "Mode", "slow", 32, &len), "fast");
  plat::RegSetRootReadOnlyForTesting(plat::RegRoot::kLocalMachine, false);

  // The write comes from another process, so a value remembered only in this one would not pass.
  const int rc = plat::testing::RunInChild([] {
    Reg_Write_User("AGENTS", "Last", "from the child");
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Read(false, "AGENTS", "Last", "", 64, &len), "from the child");
  EXPECT_EQ(len, 14);
  // A nil buffer or size gets nothing and does not crash.
  EXPECT_EQ(Reg_Read_User("AGENTS", "Last", "x", 0, nullptr), 0);
  // Nothing is asserted here: the call only has to return when all three pointers are nil.
  Reg_Write_User(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace kelm
