#include "mailstore/files/mbox_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

struct Line {
  std::string text;
  int64_t start = 0;
  bool at_start = false;
  bool operator==(const Line&) const = default;
};

// The lines of a file read byte by byte by the rule: up to and including a
// line feed, up to a zero byte (dropped), the end or 255 characters.
std::vector<Line> ByteByByte(const std::string& win) {
  TMboxFile f;
  std::vector<Line> out;
  if (!f.Open(win)) return out;
  bool next_at_start = true;
  for (;;) {
    Line l{"", f.Position(), next_at_start};
    next_at_start = false;
    bool any = false;
    while (l.text.size() < kMboxLineMax) {
      const int c = f.NextByte();
      if (c < 0) break;
      any = true;
      if (c == 0) {
        next_at_start = true;
        break;
      }
      l.text.push_back(static_cast<char>(c));
      if (c == '\n') {
        next_at_start = true;
        break;
      }
    }
    if (!any) return out;
    out.push_back(l);
  }
}

std::vector<Line> ByLines(const std::string& win) {
  TMboxFile f;
  std::vector<Line> out;
  if (!f.Open(win)) return out;
  std::string text;
  while (f.ReadLine(&text)) out.push_back({text, f.LineStart(), f.AtLineStart()});
  return out;
}

// Lines across block ends, long lines, zero bytes and line feeds in a row
// come out as the byte-by-byte rule gives them.
TEST(MboxFile, LinesAreReadAsByteByByte) {
  const std::string dir = test::MakeTempDir("mboxfile");
  std::mt19937 rng(7);
  const char kinds[] = {'a', 'b', ' ', '\n', '\0', '\r'};
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    const size_t size = round < 4 ? static_cast<size_t>(round) * 300 : kMboxBlockBytes * (1 + round % 3) + rng() % 900;
    while (bytes.size() < size) {
      const char k = kinds[rng() % (round % 2 ? 6 : 4)];
      const size_t run = k == 'a' ? rng() % 400 : 1 + rng() % 3;
      bytes.append(run, k);
    }
    const std::string native = dir + "/box" + std::to_string(round);
    test::WriteFile(native, bytes);
    const std::string win = plat::NativeToWin(native).value_or(native);
    const auto want = ByteByByte(win);
    EXPECT_EQ(ByLines(win), want) << round;
    if (size > 0) {
      EXPECT_FALSE(want.empty());
    }
  }
}

}  // namespace
}  // namespace kelm::mail
