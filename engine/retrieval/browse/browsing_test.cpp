/*
 * Tests opening, reading and closing documents through the slot-based calls, using small text
 * files written to a temporary directory. The fixture sets up the slots and clears the error state
 * before a test, and closes what the test left open afterwards. Most checks go through the
 * functions behind the exports, so slot choice, reader, line cache and error texts are exercised
 * together. The last test calls the time stamp comparison directly and needs no slots.
 */
#include "engine/retrieval/browse/browsing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/paged_memory.h"
#include "engine/input/doc_slots.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

std::string Win_Path(const std::string& native) { return *plat::NativeToWin(native); }

std::string Numbered_Text(int lines, const std::string& tag) {
  std::string t;
  for (int i = 1; i <= lines; ++i) t += tag + " line" + std::to_string(i) + " words here\n";
  return t;
}

// Skips the first 4 bytes of a display line and drops bytes 1 to 6, the range the marks lie in, so
// that tests compare plain words. A line shorter than 4 bytes gives an empty string.
std::string Visible(const char* line) {
  std::string s;
  const std::string v(line);
  for (size_t i = std::min<size_t>(4, v.size()); i < v.size(); ++i)
    if (static_cast<uint8_t>(v[i]) > 6) s += v[i];
  return s;
}

class BrowsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Doc_Slots_Init();
    dir_ = test::MakeTempDir();
    Clear_Error();
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early with documents still open, so the slots are closed here
    // before the slot table itself goes.
    for (int16_t s = 2; s <= kDocSlots; ++s)
      if (Doc_Slot_Document(s) > 0) Browse_Close_Slot(s);
    Doc_Slots_Done();
    Clear_Error();
  }
  static void Clear_Error() {
    Err_Clear_Text();
    Err_Set_Flag(false);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string p = dir_ + "/" + name;
    test::WriteFile(p, text);
    return Win_Path(p);
  }
  int16_t Open(const std::string& path, int32_t* lines = nullptr, int16_t* format = nullptr, char* out = nullptr) {
    return Browse_Api_Open_Unfound_Document(ShortString(path), lines, format, out);
  }
  std::string Line(int32_t handle, int32_t n) {
    // One byte more than the 226 characters a line may have, for the closing NUL.
    char text[227];
    Browse_Api_Get_Document_Line(handle, n, text);
    return Visible(text);
  }
  std::string dir_;
};

TEST_F(BrowsingTest, AFileOpensByNameInTheHighestFreeSlotWithoutHits) {
  const std::string path = File("a.txt", Numbered_Text(100, "a"));
  int32_t lines = 0;
  int16_t format = 0;
  char out[256] = "x";
  const int16_t h = Open(path, &lines, &format, out);
  // Slots are handed out from the top, so the first open gets the highest number.
  ASSERT_EQ(h, kDocSlots) << Err_Text_String();
  EXPECT_EQ(lines, 100);
  EXPECT_EQ(format, 2);
  EXPECT_EQ(std::string(out), path);
  EXPECT_EQ(Line(h, 1), "a line1 words here");
  EXPECT_EQ(Line(h, 100), "a line100 words here");
  EXPECT_EQ(Line(h, 0), "");
  EXPECT_EQ(Line(h, 101), "");
  EXPECT_EQ(Browse_Api_Line_With_Hit_After(h, 0), 0);
  EXPECT_EQ(Browse_Api_Line_With_Hit_Before(h, 50), 0);
  int32_t info[3] = {7, 7, 7};
  Browse_Api_Hit_Context(h, 1, info);
  EXPECT_EQ(info[0] | info[1] | info[2], 0);
  EXPECT_EQ(Browse_Api_Line_Page_No(h, 5000), 1);
  EXPECT_NE(Browse_Api_Time_Stamp(h), 0);
  EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();
  Browse_Api_Close_Document(h);
  EXPECT_TRUE(Err_Text_Empty());
  // A slot's document entry below 0 marks it as free.
  EXPECT_LT(Doc_Slot_Document(h), 0);
}

TEST_F(BrowsingTest, TwoOpenDocumentsKeepTheirOwnReaderAndCache) {
  const int16_t a = Open(File("a.txt", Numbered_Text(400, "a")));
  const int16_t b = Open(File("b.txt", Numbered_Text(300, "b")));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_NE(a, b);
  for (int n = 1; n <= 300; n += 7) {
    ASSERT_EQ(Line(a, n + 50), "a line" + std::to_string(n + 50) + " words here");
    ASSERT_EQ(Line(b, n), "b line" + std::to_string(n) + " words here");
  }
  Browse_Api_Close_Document(a);
  ASSERT_EQ(Line(b, 299), "b line299 words here");
}

// A stamp preset for one open document (a rendered page, a mail reader's
// date) is that document's: another document, and the next open in the same
// slot, report their own.
TEST_F(BrowsingTest, APresetTimeStampBelongsToItsDocument) {
  const int16_t a = Open(File("a.txt", Numbered_Text(5, "a")));
  const int16_t b = Open(File("b.txt", Numbered_Text(5, "b")));
  ASSERT_GT(a, 1);
  ASSERT_GT(b, 1);
  const int32_t file_stamp = Browse_Api_Time_Stamp(b);
  ASSERT_NE(file_stamp, 0);
  // The preset goes to the current slot, so document a has to be selected first.
  ASSERT_TRUE(Browse_Select_Document(a));
  constexpr int32_t kPreset = 0x3A2B1C0D;
  Browse_Set_Preset_Time_Stamp(kPreset);
  EXPECT_EQ(Browse_Api_Time_Stamp(b), file_stamp);
  EXPECT_EQ(Browse_Api_Time_Stamp(a), kPreset);
  EXPECT_EQ(Browse_Api_Time_Stamp(b), file_stamp);
  Browse_Api_Close_Document(a);
  const int16_t c = Open(File("c.txt", Numbered_Text(5, "c")));
  ASSERT_EQ(c, a);  // the same slot again
  EXPECT_NE(Browse_Api_Time_Stamp(c), kPreset);
  EXPECT_FALSE(Err_Flag());
}

TEST_F(BrowsingTest, TheTwentyFourthOpenFailsAndLeaksNothing) {
  const std::string path = File("a.txt", Numbered_Text(40, "a"));
  const int blocks = Vm_Blocks_In_Use();
  std::vector<int16_t> handles;
  // Slot 1 is the base slot, which leaves 23 of the 24 for documents; they come as 24, 23 and so
  // on down to 2.
  for (int i = 0; i < kDocSlots - 1; ++i) {
    const int16_t h = Open(path);
    ASSERT_EQ(h, kDocSlots - i) << Err_Text_String();
    handles.push_back(h);
  }
  Clear_Error();
  int32_t lines = -5;
  EXPECT_EQ(Open(path, &lines), kBrowseNoSlot);
  EXPECT_EQ(Err_Text_String(), " Maximum documents already browsed");
  EXPECT_EQ(lines, -5);  // no slot: the outputs are not written
  Clear_Error();
  // Every document still reads.
  for (int16_t h : handles) ASSERT_EQ(Line(h, 40), "a line40 words here");
  for (int16_t h : handles) Browse_Api_Close_Document(h);
  // Compared with the count taken before the first open, this shows that the closes gave back the
  // paged memory.
  EXPECT_EQ(Vm_Blocks_In_Use(), blocks);
  for (int16_t s = 2; s <= kDocSlots; ++s) EXPECT_LT(Doc_Slot_Document(s), 0) << s;
  EXPECT_EQ(Open(path), kDocSlots);
}

TEST_F(BrowsingTest, FailedOpensLeaveNoSlot) {
  struct Case {
    // An expected value of 0 stands for any negative result, because the code for a missing file
    // is the reader's own.
    std::string path;
    int16_t expect;
  } cases[] = {
      {File("empty.bin", ""), kBrowseUndetectable},
      {Win_Path(dir_ + "/missing.txt"), 0},  // negative: the reader's code
  };
  for (const Case& c : cases) {
    Clear_Error();
    const int16_t r = Open(c.path);
    if (c.expect == 0) {
      EXPECT_LT(r, 0) << c.path;
    } else {
      EXPECT_EQ(r, c.expect) << c.path;
    }
    for (int16_t s = 2; s <= kDocSlots; ++s) EXPECT_LT(Doc_Slot_Document(s), 0) << s;
  }
  Clear_Error();
  // After the failures the highest slot must be free again for a good file.
  EXPECT_EQ(Open(File("ok.txt", "fine words\n")), kDocSlots);
}

TEST_F(BrowsingTest, InvalidHandlesAreError2000) {
  char text[227] = "x";
  int32_t info[3] = {1, 1, 1};
  // Covers numbers outside 1..24 (0, 25, -1, 30) as well as slots in range that hold no document
  // (5, 7, 9).
  const std::vector<std::function<void()>> calls = {
      [] { Browse_Api_Close_Document(5); },
      [] { EXPECT_EQ(Browse_Api_Time_Stamp(0), 0); },
      [] { EXPECT_EQ(Browse_Api_Line_With_Hit_After(25, 1), 0); },
      [] { EXPECT_EQ(Browse_Api_Line_With_Hit_Before(-1, 1), 0); },
      [&] { Browse_Api_Get_Document_Line(7, 1, text); },
      [] { EXPECT_EQ(Browse_Api_Line_Page_No(30, 1), 0); },
      [&] { Browse_Api_Hit_Context(9, 1, info); },
  };
  for (const auto& call : calls) {
    Clear_Error();
    call();
    EXPECT_EQ(Err_Text_String(), "ERROR:  Invalid document handle");
  }
  // The outputs started with other values, so these checks prove that a bad handle still clears
  // them.
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(info[0] | info[1] | info[2], 0);
}

// The base is noon, and the rows sit on both sides of each limit. Ten seconds are 5 units of the
// packed stamp, over the tolerance of 2, and 0.0056 of a half-hour, so not a whole shift. 23 hours
// are 46 whole half-hours, but over the limit of 24.
TEST(BrowseChangedTest, StampTolerances) {
  const int32_t base = Dos_Pack_Time({2024, 3, 10, 12, 0, 0});
  struct Case {
    int32_t current;
    uint8_t format;
    bool changed;
  } cases[] = {
      {base, 2, false},
      {base + 2, 2, false},                                   // within 2 of the packed value
      {Dos_Pack_Time({2024, 3, 10, 13, 0, 0}), 2, false},     // one hour: a time-zone shift
      {Dos_Pack_Time({2024, 3, 10, 11, 30, 0}), 2, false},    // half an hour
      {Dos_Pack_Time({2024, 3, 10, 23, 30, 0}), 2, false},    // 11.5 hours
      {Dos_Pack_Time({2024, 3, 11, 0, 0, 0}), 2, true},       // 12 hours
      {Dos_Pack_Time({2024, 3, 10, 13, 10, 0}), 2, true},     // 1 hour 10 minutes
      {Dos_Pack_Time({2024, 3, 10, 12, 0, 10}), 2, true},     // ten seconds
      {0, 51, false},                                          // PDF without a date
      {0, 2, true},                                            // no stamp
      {Dos_Pack_Time({2024, 3, 9, 13, 0, 0}), 2, true},       // 23 hours
  };
  for (const Case& c : cases)
    EXPECT_EQ(Browse_Document_Changed(base, c.current, c.format), c.changed) << c.current << " " << int{c.format};
}

}  // namespace
}  // namespace kelm
