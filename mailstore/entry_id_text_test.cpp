/*
 * Tests the identifier text in both directions: one fixed vector, round trips over many lengths,
 * and the limits at which either function refuses its input.
 */
#include "mailstore/entry_id_text.h"

#include <gtest/gtest.h>

namespace kelm::mail {
namespace {

// Appends one character at a time so that zero bytes are kept; a plain literal would end at the
// first.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(EntryIdText, TheKnownVectorBothWays) {
  std::string id = Bytes({0, 0, 0, 0});
  for (int i = 1; i <= 16; ++i) id += static_cast<char>(i);
  id += Bytes({0x24, 0x80, 0x20, 0x00});
  ASSERT_EQ(id.size(), 24u);
  const std::string text = EntryIdToText(id);
  // The last byte but one, 0x20, gives the value 8, "H"; the zero byte after it leaves no trace
  // but the length.
  EXPECT_EQ(text, "8E@PHCA@TFAp`IB`lLCPxODBR@H");
  std::string back;
  ASSERT_TRUE(TextToEntryId(text, &back));
  EXPECT_EQ(back, id);
}

TEST(EntryIdText, RoundTripsOfEveryLengthAndKind) {
  // Steps of 7 run from 0 to 217 and pass through whole groups as well as those of one or two
  // bytes.
  for (size_t len = 0; len <= kEntryIdMax; len += 7) {
    for (int zero_head = 0; zero_head < 2; ++zero_head) {
      std::string id(len, '\0');
      for (size_t i = 0; i < len; ++i) id[i] = static_cast<char>((i * 37 + 11) & 0xFF);
      if (zero_head && len >= 4) id.replace(0, 4, std::string(4, '\0'));
      // Trailing zero bytes come back from the length alone.
      if (len > 6) id[len - 1] = id[len - 2] = '\0';
      const std::string text = EntryIdToText(id);
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text[1], zero_head && len >= 4 ? 'E' : 'S');
      std::string back;
      ASSERT_TRUE(TextToEntryId(text, &back)) << len;
      EXPECT_EQ(back, id) << len;
    }
  }
}

TEST(EntryIdText, IdentifiersTooLongForTheLengthCharacterAreRefused) {
  EXPECT_EQ(EntryIdToText(std::string(kEntryIdMax + 1, 'x')), "");
  EXPECT_EQ(EntryIdToText(std::string(kEntryIdMax, 'x')).front(), '\xFF');
}

TEST(EntryIdText, TextsNoIdentifierGivesAreRefused) {
  // In order: empty, no kind, a length of -1, an unknown kind, and characters just below and just
  // above the permitted range.
  const std::string bad[] = {"", "8", std::string("\x1F") + "S", "8X@@", "8S@\x3F", "8S@\x80"};
  for (const std::string& t : bad) {
    std::string out = "unchanged";
    EXPECT_FALSE(TextToEntryId(t, &out)) << t;
    EXPECT_EQ(out, "unchanged");
  }
  // The most values a short string holds still fit.
  std::string out;
  // The literal is split because "\xFFE" would be read as a single hex escape.
  EXPECT_TRUE(TextToEntryId("\xFF" "E" + std::string(253, '\x7F'), &out));
  EXPECT_EQ(out.size(), kEntryIdMax);
}

}  // namespace
}  // namespace kelm::mail
