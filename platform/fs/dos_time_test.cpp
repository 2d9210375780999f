/*
 * Runs a table of dates through packing and, where a stamp is expected, back again, then checks
 * the Unix and FILETIME conversions at their edges. The expected Unix values hold only when local
 * time is UTC.
 */
#include "platform/fs/dos_time.h"

#include <gtest/gtest.h>

namespace kelm::plat {
namespace {

TEST(DosTimeTest, PackAndUnpack) {
  struct Case {
    DosDateTime t;
    uint32_t stamp;  // 0: not valid
  } cases[] = {
      {{2005, 3, 7, 13, 45, 10}, 0x3267'6DA5},
      {{2005, 3, 7, 13, 45, 11}, 0x3267'6DA5},  // two-second resolution
      {{1980, 1, 1, 0, 0, 0}, 0x0021'0000},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9F'BF7D},
      {{2004, 2, 29, 0, 0, 0}, 0x305D'0000},
      {{2005, 2, 29, 0, 0, 0}, 0},
      {{1979, 12, 31, 0, 0, 0}, 0},
      {{2108, 1, 1, 0, 0, 0}, 0},
      {{2005, 13, 1, 0, 0, 0}, 0},
      {{2005, 1, 0, 0, 0, 0}, 0},
      {{2005, 1, 1, 24, 0, 0}, 0},
      {{2005, 1, 1, 0, 60, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " "
                                      << c.t.hour << ":" << c.t.minute << ":" << c.t.second);
    EXPECT_EQ(PackDosTime(c.t), c.stamp);
    if (c.stamp) {
      DosDateTime back;
      ASSERT_TRUE(UnpackDosTime(c.stamp, &back));
      EXPECT_EQ(back.year, c.t.year);
      EXPECT_EQ(back.day, c.t.day);
      // Seconds are stored halved, so 11 comes back as 10.
      EXPECT_EQ(back.second, c.t.second & ~1);
    }
  }
  // Starts with nonzero fields, so the zero sum proves that a failed unpack clears them.
  DosDateTime z{1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(UnpackDosTime(0, &z));
  EXPECT_EQ(z.year + z.month + z.day + z.hour + z.minute + z.second, 0);
  EXPECT_FALSE(UnpackDosTime(0x3267'FFFF, &z));  // hour 31
}

TEST(DosTimeTest, UnixAndFileTimes) {
  // TZ=UTC in tests.
  EXPECT_EQ(DosTimeFromUnix(1110203110), 0x3267'6DA5u);
  EXPECT_EQ(DosTimeFromUnix(1110203111), 0x3267'6DA5u);
  // 1970 lies before the first DOS year, so the result is the invalid stamp.
  EXPECT_EQ(DosTimeFromUnix(0), 0u);
  time_t t = 0;
  ASSERT_TRUE(DosTimeToUnix(0x3267'6DA5, &t));
  EXPECT_EQ(t, 1110203110);
  EXPECT_FALSE(DosTimeToUnix(0, &t));
  EXPECT_EQ(FileTimeFromUnixNs(0), 116444736000000000ull);
  // One tick before the epoch, which must not round up to it.
  EXPECT_EQ(FileTimeFromUnixNs(-100), 116444735999999999ull);
  EXPECT_EQ(UnixNsFromFileTime(116444736000000001ull), 100);
  // The nanosecond count is a multiple of 100, so the round trip through ticks loses nothing.
  EXPECT_EQ(UnixNsFromFileTime(FileTimeFromUnixNs(1110203110123456700)), 1110203110123456700);
  EXPECT_EQ(UnixNsFromFileTime(UINT64_MAX), INT64_MAX);
}

}  // namespace
}  // namespace kelm::plat
