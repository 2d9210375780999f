#include "engine/input/readers/wordproc/block_wp_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "tests/support/wp_fixture.h"

namespace kelm {
namespace {

using test::B16;
using test::Bytes;
using test::U16;
using test::WpRow;
using namespace std::string_literals;

// A file of `size`-byte blocks, each given block's bytes at its start.
std::string Blocks(const std::map<int, std::string>& blocks, int size, int count) {
  std::string s(static_cast<size_t>(size) * count, '\0');
  for (const auto& [n, bytes] : blocks) s.replace(static_cast<size_t>(n) * size, bytes.size(), bytes);
  return s;
}

// DisplayWrite: the header, index block 0 at 83, further index blocks at
// X x 512 + 6, data blocks of a 2-byte head and 510 bytes of the field stream.
struct DwRun {
  int first_block;
  std::string bytes;
};
std::string DwIndex(int next, const std::vector<DwRun>& runs) {
  std::string s = B16(next) + Bytes({static_cast<int>(runs.size()), 0, 0, 0});
  for (const DwRun& r : runs) s += B16(r.first_block) + B16(static_cast<int>(r.bytes.size())) + Bytes({0, 0, 0});
  return s;
}
std::string DisplayWrite(const std::map<int, std::vector<DwRun>>& index_blocks, int next_of_0, int count) {
  std::string s(static_cast<size_t>(512) * count, '\0');
  s.replace(0, 11, "\x80\x00\x00\x09\x20\x00\x4F\x7B\x4A\x5D\x18"s);
  for (const auto& [x, runs] : index_blocks) {
    int next = 0xFFFF;
    for (const auto& [y, unused] : index_blocks)
      if (y > x) {
        next = y;
        break;
      }
    if (x == 0 && next_of_0 >= 0) next = next_of_0;
    const std::string index = DwIndex(next, runs);
    s.replace(x == 0 ? 83 : static_cast<size_t>(x) * 512 + 6, index.size(), index);
    for (const DwRun& r : runs)
      for (size_t k = 0; k < r.bytes.size(); k += 510) {
        const std::string part = r.bytes.substr(k, 510);
        if (static_cast<size_t>(r.first_block + k / 510 + 1) * 512 > s.size()) break;  // a block beyond the file
        s.replace(static_cast<size_t>(r.first_block + k / 510) * 512 + 2, part.size(), part);
      }
  }
  return s;
}
std::string Field(int id, const std::string& data) {
  return B16(static_cast<int>(data.size()) + 5) + B16(id) + std::string(1, '\0') + data;
}

// MultiMate: block 0 with its slashes, the map in block 1 (first entry at
// index 1), text blocks of a link and 510 bytes.
std::string MultiMate(const std::vector<int>& map, const std::map<int, std::pair<int, std::string>>& text,
                      int count, bool wide = false) {
  std::map<int, std::string> blocks;
  std::string head(512, '\0');
  head[414] = head[417] = '/';
  if (wide) head[511] = 4;
  blocks[0] = head;
  std::string m = wide ? U16(0) : std::string(1, '\0');
  for (int b : map) m += wide ? U16(b) : std::string(1, static_cast<char>(b));
  blocks[1] = m;
  for (const auto& [n, t] : text) blocks[n] = (wide ? U16(t.first) : Bytes({t.first, 0})) + t.second;
  return Blocks(blocks, 512, count);
}

// Wang IWP: the map in block 0 at 264 + 2 i (i from 1), text from offset 80
// (1-based) to a 0x1F, the next block at 1,022.
std::string Wang(const std::vector<int>& map, const std::map<int, std::pair<int, std::string>>& text, int count) {
  std::string head(1024, '\0');
  std::string m;
  for (int b : map) m += U16(b);
  head.replace(266, m.size(), m);
  std::map<int, std::string> blocks{{0, head}};
  for (const auto& [n, t] : text) {
    std::string b(1024, '\0');
    b.replace(79, t.second.size(), t.second);
    b.replace(1022, 2, U16(t.first));
    blocks[n] = b;
  }
  return Blocks(blocks, 1024, count);
}

// Wang WP Plus: byte 0 0xFF, the first text block named at 25 of the block
// at 2,048; text blocks with the next block at 2, the used length at 6 and
// text from 24.
std::string WangPlus(int first, const std::map<int, std::pair<int, std::string>>& text, int count) {
  std::map<int, std::string> blocks{{0, "\xff"}, {4, std::string(25, '\0') + U16(first)}};
  for (const auto& [n, t] : text)
    blocks[n] = Bytes({0, 0}) + U16(t.first) + Bytes({0, 0}) + U16(23 + static_cast<int>(t.second.size())) +
                std::string(16, '\0') + t.second;
  return Blocks(blocks, 512, count);
}

// Framework III: the file's header (0xFBED at 6, 0 at 8) in paragraphs 0-2,
// then the frames. A frame: its link, three bytes, its type, text size and
// header size (0: 10), then `body` (the rest of the header and the text), in
// whole paragraphs; it links to the frame right after it unless `link` is
// given.
std::string FwFrame(int type, int text_size, int header_size, const std::string& body, int link = -1) {
  const int paragraphs = (10 + static_cast<int>(body.size()) + 15) / 16;
  const std::string head =
      U16(link >= 0 ? link : paragraphs) + Bytes({0, 0, 0, type}) + U16(text_size) + U16(header_size);
  return test::Pad(head + body, static_cast<size_t>(paragraphs) * 16);
}
// A frame of type 9, 4 or 0 whose text follows its 10-byte header: the text
// and the 0 that closes it (the reader takes one byte past the text size).
std::string FwText(int type, const std::string& text) {
  return FwFrame(type, static_cast<int>(text.size()), 0, text + '\0');
}
std::string Framework(const std::vector<std::string>& frames) {
  std::string s = test::Pad(std::string(6, '\0') + U16(0xFBED) + U16(0), 48);
  for (const std::string& f : frames) s += f;
  return s;
}
// A type 0 frame of a 16-byte header whose rest holds the second link `m`
// and the text start 2 (paragraph 3, byte 48); the text "Start" lies there,
// after 32 bytes that a text from the header's end would take.
std::string FwHolderWithStart(int m) {
  return FwFrame(0, 5, 16, U16(m) + U16(0) + U16(2) + "skipped header bytes, 32 of them" + "Start\0");
}

const std::vector<WpRow>& Rows() {
  const std::string stream1 = Field(0xE103, "") + Field(0xE807, "\xC8\x89\x40");
  const std::string stream2 = Field(0xE807, "\xC1\x06") + Field(0xE106, "");
  const std::string long_run = Field(0xE807, std::string(600, '\xC1') + "\x40\xC8");
  static const std::vector<WpRow> rows = {
      {"DisplayWrite over two index blocks", 15,
       DisplayWrite({{0, {{2, stream1.substr(0, 4)}, {3, stream1.substr(4)}}}, {5, {{6, stream2}}}}, -1, 8),
       "Hi A{14}{26}"},
      {"DisplayWrite 5 run over two data blocks", 26, DisplayWrite({{0, {{2, long_run}}}}, -1, 5),
       std::string(600, 'A') + " H{26}"},
      {"DisplayWrite index chain back to itself", 15, DisplayWrite({{0, {}}}, 0, 2), "{26}"},
      {"DisplayWrite data block beyond the file", 15, DisplayWrite({{0, {{40, stream1}}}}, -1, 2), "{26}"},
      {"DisplayWrite header", 15, std::string(600, '\x80'), "(open 2)"},
      {"MultiMate three pages", 4,
       MultiMate({2, 3, 4, 0}, {{2, {1, "one"}}, {3, {1, "two"}}, {4, {0, "three"}}}, 5), "one{12}two{12}three{26}"},
      {"MultiMate page over two blocks, 16-bit map", 4,
       MultiMate({2, 0}, {{2, {3, std::string(508, '\0') + "sp"}}, {3, {0, "lit"}}}, 4, true), "split{26}"},
      {"MultiMate codes", 4,
       MultiMate({2, 0}, {{2, {0, "a\x04" "b\x09" "c\x1a" "d\xf7" "e\x9f" "g\x9e" "xh\xe6" "xyzi\xb3" "hidden\xae" "j\x01k"}}}, 3),
       "a{14}b{9}c{8}d-e ghijk{26}"},
      {"MultiMate map entry beyond the file", 4, MultiMate({9}, {}, 2), "{26}"},
      {"MultiMate chain back to itself", 4, MultiMate({2}, {{2, {2, ""}}}, 3), "{26}"},
      {"MultiMate size not a multiple of 512", 4, MultiMate({2, 0}, {{2, {0, "x"}}}, 3) + "x", "(open 2)"},
      {"MultiMate without its slashes", 4, std::string(1024, '\0'), "(open 2)"},
      {"Wang IWP", 16,
       Wang({1, 3, 0xFFFF}, {{1, {2, "Hello\x83world\x82x\x86hid\x83y\x80z\x1fgone"}}, {2, {0xFFFF, "two"}}, {3, {0xFFFF, "end"}}}, 4),
       "Hello{14}world{9}x{14}y ztwoend{26}"},
      {"Wang IWP empty map", 16, Wang({0xFFFF}, {{1, {0xFFFF, "never"}}}, 2), "{26}"},
      {"Wang IWP map entry beyond the file", 16, Wang({7}, {}, 2), "{26}"},
      {"Wang IWP chain back to itself", 16, Wang({1}, {{1, {1, "\x1f"}}}, 2), "{26}"},
      {"Wang WP Plus", 27,
       WangPlus(5, {{5, {6, "Plus\x83" "a\x88" "b\x86" "hid\x82" "c\x90" "d"}}, {6, {0, "end"}}}, 7),
       "Plus{14}a{14}b{9}c d" "end{26}"},
      {"Wang WP Plus chain back to itself", 27, WangPlus(5, {{5, {5, ""}}}, 6), "{26}"},
      {"Wang WP Plus first block past the file", 27, Blocks({{0, "\xff"}}, 512, 3), "{26}"},
      {"Wang WP Plus header", 27, Blocks({{0, "\xfe"}}, 512, 3), "(open 2)"},
      // A frame that leads to text, then the text frame after it; on the way
      // back the type 0 frame's own text; an empty frame leads to the next.
      {"Framework III frames", 18,
       Framework({FwText(0, "Lead"), FwText(9, "Hello world"), FwFrame(0, 0, 0, ""), FwText(4, "two"),
                  FwFrame(12, 0, 0, "")}),
       "{14}Hello world{14}Lead{14}two{26}"},
      {"Framework III type 0 text from its text start", 18, Framework({FwHolderWithStart(0), FwText(9, "Body")}),
       "{14}Body{14}Start{26}"},
      {"Framework III second link set: text from the header's end", 18,
       Framework({FwHolderWithStart(1), FwText(9, "Body")}), "{14}Body{14}skippe{26}"},
      {"Framework III embedded codes", 18,
       Framework({FwFrame(20, 0, 0, ""), FwText(9, "a\0\x81x\0b\0\x0c\0\r\rc\0\x01\0d\x07\xff" "e\tf\rg\x1a"s)}),
       "{14}a{14}bc{14}d  e{9}f{13}g {26}"},
      {"Framework III text frame not reached through a frame before it", 18,
       Framework({FwText(9, "lost"), FwFrame(12, 0, 0, ""), FwText(4, "kept")}), "{14}kept{26}"},
      {"Framework III empty text frame", 18, Framework({FwFrame(9, 0, 0, ""), FwText(9, "after")}),
       "{14}after{26}"},
      {"Framework III text past the end of the file", 18,
       Framework({FwFrame(21, 0, 0, ""), FwFrame(9, 200, 0, "cut")}), "{14}cut{26}"},
      {"Framework III header only", 18, Framework({}), "{26}"},
      {"Framework III frame linked to itself", 18, Framework({FwFrame(9, 1, 0, "x", 0)}), "{26}"},
      {"Framework III header", 18, std::string(6, '\0') + U16(0xFBED) + U16(1) + std::string(100, '\0'),
       "(open 2)"},
  };
  return rows;
}

// Damaged documents report error 326: each test leaves the error state clear.
class BlockWpReadersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Err_Clear_Text();
    Err_Set_Flag(false);
  }
};

TEST_F(BlockWpReadersTest, Readers) { test::ExpectRows(Rows().data(), Rows().size()); }

TEST_F(BlockWpReadersTest, BlocksBeyondTheFileAreReported) {
  const struct {
    const char* label;
    int format;
    std::string bytes;
    bool reported;
  } rows[] = {
      {"MultiMate map entry", 4, MultiMate({9}, {}, 2), true},
      {"MultiMate chain link", 4, MultiMate({2}, {{2, {9, ""}}}, 3), true},
      {"DisplayWrite data block", 15, DisplayWrite({{0, {{40, "x"}}}}, -1, 2), true},
      {"DisplayWrite index block", 15, DisplayWrite({{0, {}}}, 30, 2), true},
      {"Wang map entry", 16, Wang({7}, {}, 2), false},
      {"MultiMate sound document", 4, MultiMate({2, 0}, {{2, {0, "x"}}}, 3), false},
      {"Framework frame linked to itself", 18, Framework({FwFrame(9, 1, 0, "x", 0)}), true},
      // Its own text again at each round.
      {"Framework type 0 frame linked to itself", 18, Framework({FwFrame(0, 4, 0, "Loop", 0)}), true},
      {"Framework text past the end of the file", 18,
       Framework({FwFrame(21, 0, 0, ""), FwFrame(9, 200, 0, "cut")}), false},
      {"Framework sound document", 18, Framework({FwFrame(21, 0, 0, ""), FwText(9, "fine")}), false},
  };
  for (const auto& row : rows) {
    Err_Clear_Text();
    Err_Set_Flag(false);
    EXPECT_TRUE(test::ReaderEnds(row.format, row.bytes)) << row.label;
    EXPECT_EQ(Err_Text_String().find("Probable corrupt document") != std::string::npos, row.reported) << row.label;
  }
}

TEST_F(BlockWpReadersTest, CheckpointsResume) {
  test::ExpectRowsResume(Rows().data(), Rows().size(), 7);
}

// Every reader ends at a 26 and stays there, on each document cut short and
// on each with a block of it overwritten by noise.
TEST_F(BlockWpReadersTest, EndOnTruncatedAndDamagedInput) {
  std::mt19937 rng(77);
  for (const WpRow& row : Rows()) {
    const std::string& bytes = row.input;
    for (size_t n = 0; n <= bytes.size(); n += 97)
      EXPECT_TRUE(test::ReaderEnds(row.format, bytes.substr(0, n))) << row.label << " cut at " << n;
    for (int round = 0; round < 8; ++round) {
      std::string damaged = bytes;
      const size_t at = rng() % std::max<size_t>(1, damaged.size() / 512) * 512;
      for (size_t i = at; i < std::min(damaged.size(), at + 512); ++i)
        if (i >= 11) damaged[i] = static_cast<char>(rng() % 8 == 0 ? rng() % 8 : rng());
      EXPECT_TRUE(test::ReaderEnds(row.format, damaged)) << row.label << " round " << round;
    }
  }
}

}  // namespace
}  // namespace kelm
