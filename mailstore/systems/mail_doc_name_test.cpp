/*
 * Checks that a key put into a document name comes out unchanged and that the name keeps its 250
 * characters with the tail at their end. The round trip goes through TMailSystem, while the tests
 * of escaping, cutting and padding call the free functions. The last test covers MailTextHash and
 * Hex8.
 */
#include "mailstore/systems/mail_doc_name.h"

#include <gtest/gtest.h>

#include "mailstore/mail_key.h"
#include "mailstore/systems/mail_system.h"

namespace kelm::mail {
namespace {

struct RoundTrip {
  std::string display;
  std::string key;
};

TEST(MailDocName, KeysSurviveTheNameWhateverTheyHold) {
  // The third key is stored as "/1/2/1/2/21/22]": it holds text that looks like escapes and ends
  // in "]", so only the name's final bracket may be dropped.
  const RoundTrip cases[] = {
      {"INet: Inbox - Hello", "Mail/Inbox0000012A"},
      {"Mapi: Inbox - a [b] c", "8E@PHCA@TFAp`IB`lLCPxODBR@H"},
      {"OE5: x", "[/[//1/2]"},
      {"Vim: [[[", ""},
      {"CIM: subject [with] brackets [", "0000ABCD-3"},
  };
  for (const RoundTrip& c : cases) {
    const std::string name = TMailSystem::MakeDocName(c.display, c.key);
    ASSERT_EQ(name.size(), kDocNameLength) << c.key;
    EXPECT_EQ(name.back(), ']');
    EXPECT_EQ(name.compare(0, c.display.size(), c.display), 0);
    EXPECT_EQ(TMailSystem::ExtractDocKey(name), c.key) << c.key;
  }
}

TEST(MailDocName, EscapesBracketsAndSlashes) {
  EXPECT_EQ(EscapeDocKey("a[b/c"), "a/1b/2c");
  // "/3" and a "/" at the very end are no escapes and stay.
  EXPECT_EQ(UnescapeDocKey("a/1b/2c/3/"), "a[b/c/3/");
  const std::string name = MakeMailDocName("d", "k[/");
  EXPECT_EQ(name.substr(250 - 10), "   [k/1/2]");
}

TEST(MailDocName, LongDisplayIsCutSoTheTailEndsAt250) {
  const std::string display(300, 'x');
  const std::string name = MakeMailDocName(display, "KEY");
  EXPECT_EQ(name.size(), 250u);
  // The tail takes 8 characters, which leaves 242 for the display text.
  EXPECT_EQ(name.substr(250 - 8), "   [KEY]");
  EXPECT_EQ(name.substr(0, 242), std::string(242, 'x'));
}

TEST(MailDocName, ShortDisplayIsPaddedWithBlanks) {
  const std::string name = MakeMailDocName("ab", "K");
  EXPECT_EQ(name.substr(0, 2), "ab");
  // 250 less 2 display characters and a tail of 6 gives 242 blanks; the tail brings three more.
  EXPECT_EQ(name.substr(2, 250 - 2 - 6), std::string(242, ' '));
  EXPECT_EQ(name.substr(244), "   [K]");
}

TEST(MailDocName, LongKeysAreCutAt245NeverInsideAnEscape) {
  struct Case {
    std::string key;
    std::string escaped_kept;
  };
  // In the second case the pair's "/" would be character 245 and its "1" character 246, so the cut
  // moves back to 244. In the third the pair ends exactly at 245 and stays whole.
  const Case cases[] = {
      {std::string(300, 'k'), std::string(245, 'k')},
      {std::string(244, 'k') + "[zz", std::string(244, 'k')},  // "/1" would straddle 245
      {std::string(243, 'k') + "[zz", std::string(243, 'k') + "/1"},
  };
  for (const Case& c : cases) {
    const std::string name = MakeMailDocName("display", c.key);
    ASSERT_EQ(name.size(), 250u);
    const std::string tail = "   [" + c.escaped_kept + "]";
    EXPECT_EQ(name.substr(250 - tail.size()), tail);
  }
}

TEST(MailDocName, NamesWithoutTheClosingBracketHaveNoKey) {
  // The blank after the bracket is enough to leave the name without a key.
  EXPECT_EQ(ExtractMailDocKey("Vim: abc [KEY] "), "");
  EXPECT_EQ(ExtractMailDocKey("no brackets]"), "");
  EXPECT_EQ(ExtractMailDocKey(""), "");
  EXPECT_EQ(ExtractMailDocKey("a [b] [c]"), "c");
}

TEST(MailDocName, AttachmentMarksAreADecimalNumberBeforeTheBracket) {
  const std::string name = MakeMailDocName("Mapi: Inbox - x (a.txt)", "8E@PH-12");
  std::string message_key;
  int number = -1;
  ASSERT_TRUE(SplitAttachmentKey(ExtractMailDocKey(name), &message_key, &number));
  EXPECT_EQ(message_key, "8E@PH");
  EXPECT_EQ(number, 12);
  EXPECT_EQ(name.substr(250 - 4), "-12]");
  // No dash, no digit after the dash, then a letter among the digits.
  EXPECT_FALSE(SplitAttachmentKey("ABC", nullptr, nullptr));
  EXPECT_FALSE(SplitAttachmentKey("ABC-", nullptr, nullptr));
  EXPECT_FALSE(SplitAttachmentKey("ABC-1x", nullptr, nullptr));
}

TEST(MailKey, TextHashAndHexDigits) {
  EXPECT_EQ(MailTextHash("Hello"), 0x07632980u);
  EXPECT_EQ(MailTextHash(""), 0u);
  // Short values are padded to eight digits; the CompuServe system reads a record's position from
  // the last eight characters of a key.
  EXPECT_EQ(Hex8(0x2A), "0000002A");
  EXPECT_EQ(Hex8(0xDEADBEEF), "DEADBEEF");
}

}  // namespace
}  // namespace kelm::mail
