#include "mailstore/files/message_ahead.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::mail {
namespace {

std::string Bytes(int n) { return "Subject: tide " + std::to_string(n) + "\n\nword\n"; }

TMessageAhead Made(const std::string& bytes) {
  TMessageAhead a;
  a.bytes = bytes;
  a.rendered = MboxRenderMessage(bytes, false);
  return a;
}

// A message made ahead is given only to an open that read the very bytes it
// was made of: its text once, its parse as often as asked.
TEST(MessageAhead, GivenOnlyForTheVeryBytesItWasMadeOf) {
  const struct {
    const char* what;
    std::string read;
    bool given;
  } cases[] = {
      {"the same bytes", Bytes(2), true},
      {"its bytes changed since", Bytes(2) + "more\n", false},
      {"another message", Bytes(3), false},
      {"nothing read", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMessageAhead a = Made(Bytes(2));
    const std::shared_ptr<const MailMessage> parse = a.rendered.message;
    ASSERT_NE(parse, nullptr);
    EXPECT_EQ(a.Parse_Of(c.read), c.given ? parse : nullptr);
    EXPECT_EQ(a.Parse_Of(c.read), c.given ? parse : nullptr);
    TMboxRendered out;
    EXPECT_EQ(a.Take_Text(c.read, &out), c.given);
    if (c.given) {
      EXPECT_EQ(out.text, MboxRenderMessage(c.read, false).text);
      EXPECT_EQ(out.message, parse);
      EXPECT_FALSE(a.Take_Text(c.read, &out));  // once
    }
  }
}

// Items are told apart by their file, place and flags.
TEST(MessageAhead, ItemsKeyedByFilePlaceAndFlags) {
  const TAheadItem item{"C:\\mail\\Inbox", 2, 0};
  const TAheadItem others[] = {{"C:\\mail\\Inbox", 2, 1}, {"C:\\mail\\Inbox", 3, 0}, {"C:\\mail\\Other", 2, 0},
                               {"C:\\mail\\Inbox2", 0, 0}};
  for (const TAheadItem& o : others) EXPECT_NE(item.Key(), o.Key()) << o.file << " " << o.position;
  EXPECT_EQ(item.Key(), (TAheadItem{"C:\\mail\\Inbox", 2, 0}).Key());
}

}  // namespace
}  // namespace kelm::mail
