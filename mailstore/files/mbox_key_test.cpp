/*
 * Checks the key text in both directions and the numbering of identical messages, including the
 * inputs that must be refused.
 */
#include "mailstore/files/mbox_key.h"

#include <gtest/gtest.h>

namespace kelm::mail {
namespace {

TEST(MboxKey, KeysOfBothFormsAreRead) {
  EXPECT_EQ(MboxMessageKey("Inbox", 0x0123456789ABCDEFull, 1), "Inbox:0123456789ABCDEF");
  EXPECT_EQ(MboxMessageKey("a\\Sent", 0xFFull, 3), "a\\Sent:00000000000000FF:3");
  // The cases cover small hex letters, the largest 32-bit occurrence and a path that itself ends
  // in hex letters: "cafe" must not be taken into the position.
  const struct {
    const char* key;
    bool by_bytes;
    const char* path;
    uint64_t hash;
    uint32_t occurrence;
    int64_t position;
  } cases[] = {
      {"Inbox:0123456789ABCDEF", true, "Inbox", 0x0123456789ABCDEFull, 1, 0},
      {"a\\Sent:00000000000000ff:12", true, "a\\Sent", 0xFF, 12, 0},
      {"Inbox:0123456789ABCDEF:4294967295", true, "Inbox", 0x0123456789ABCDEFull, 4294967295u, 0},
      {"Inbox000004C2", false, "Inbox", 0, 1, 0x4C2},
      {"cafe0000000A", false, "cafe", 0, 1, 10},
  };
  for (const auto& c : cases) {
    TMboxKey k;
    ASSERT_TRUE(MboxParseKey(c.key, &k)) << c.key;
    EXPECT_EQ(k.by_bytes, c.by_bytes) << c.key;
    EXPECT_EQ(k.path, c.path) << c.key;
    EXPECT_EQ(k.hash, c.hash) << c.key;
    EXPECT_EQ(k.occurrence, c.occurrence) << c.key;
    EXPECT_EQ(k.position, c.position) << c.key;
  }
  // In order: an occurrence one past 32 bits, a written 1, an empty number, 15 and 17 hash digits,
  // a path that climbs out in either form, a position with a character that is no hex digit
  // (twice), and an empty path.
  for (const char* bad : {"Inbox:0123456789ABCDEF:4294967296", "Inbox:0123456789ABCDEF:1", "Inbox:0123456789ABCDEF:",
                          "Inbox:0123456789ABCDE", "Inbox:0123456789ABCDEF0", "..\\x:0123456789ABCDEF", "..\\x00000000",
                          "Inbox0000000G", "Inbox-0000001", "00000000"}) {
    TMboxKey k;
    EXPECT_FALSE(MboxParseKey(bad, &k)) << bad;
  }
}

// Hash 9 between the two messages of hash 7 shows that each hash is counted on its own.
TEST(MboxKey, IdenticalMessagesAreCountedInFileOrder) {
  TMboxKeyIndex index;
  EXPECT_EQ(index.Add(7, 0), 1u);
  EXPECT_EQ(index.Add(9, 100), 1u);
  EXPECT_EQ(index.Add(7, 200), 2u);
  EXPECT_EQ(index.Find(7, 1), 0);
  EXPECT_EQ(index.Find(7, 2), 200);
  EXPECT_EQ(index.Find(7, 3), -1);
  // Occurrences count from 1, so 0 finds nothing even for a known hash.
  EXPECT_EQ(index.Find(7, 0), -1);
  EXPECT_EQ(index.Find(8, 1), -1);
}

}  // namespace
}  // namespace kelm::mail
