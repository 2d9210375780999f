/*
 * Writes a sample record, reads it back, and then checks that damaged copies are refused. Damage
 * is of two sorts: some cases break the seal, and others go through Rechecked, which makes the
 * check valid again so that the reader's own tests of the contents have to refuse them.
 */
#include "mailstore/files/dbx_listing_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/byte_order.h"
#include "platform/hash64.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

// Covers the edge cases of the layout: an inode wider than 32 bits, an entry without names, an
// empty name and a name with bytes outside ASCII.
DbxListingRecord SampleListingRecord() {
  DbxListingRecord r;
  r.device = 0x801;
  r.inode = 0x123456789ull;
  r.path = "/home/ann/OE/Inbox.dbx";
  r.entries[0x2F00] = {0x1111222233334444ull, {}, false};
  r.entries[0x3A7C] = {0x5555666677778888ull, {"report.pdf", "", "notes \xE9t\xE9.txt"}, true};
  r.entries[0x10000] = {0x9999AAAABBBBCCCCull, {"a.bin"}, false};
  return r;
}

// Gives a record as text, so that a failed comparison shows both sides. The brackets keep an empty
// name visible as " []".
std::string Describe(const DbxListingRecord& r) {
  std::string s = std::to_string(r.device) + "/" + std::to_string(r.inode) + " " + r.path;
  for (const auto& [at, e] : r.entries) {
    s += "\n" + std::to_string(at) + " " + std::to_string(e.digest) + (e.fetched ? " fetched" : "");
    for (const std::string& n : e.names) s += " [" + n + "]";
  }
  return s;
}

// The check at the end of a record, made again after a change to its body.
std::string Rechecked(std::string b) {
  b.resize(b.size() - 8);
  plat::AppendLe64(b, plat::HashBytes64(b));
  return b;
}

TEST(DbxListingRecordTest, ReadsBackWhatWasWritten) {
  const std::string dir = kelm::test::MakeTempDir("dbxrec");
  const std::string file = DbxListingRecordPath(dir, "/home/ann/OE/Inbox.dbx");
  // 10 is the length of "/KELM-DBX-".
  EXPECT_EQ(file.substr(0, dir.size() + 10), dir + "/KELM-DBX-");
  EXPECT_NE(file, DbxListingRecordPath(dir, "/home/ann/OE/Sent Items.dbx"));
  ASSERT_EQ(WriteDbxListingRecord(file, SampleListingRecord()), 0);
  DbxListingRecord back;
  ASSERT_TRUE(ReadDbxListingRecord(file, &back));
  EXPECT_EQ(Describe(back), Describe(SampleListingRecord()));
  // Written again over itself, by rename: nothing else is left in the folder.
  ASSERT_EQ(WriteDbxListingRecord(file, DbxListingRecord{}), 0);
  ASSERT_TRUE(ReadDbxListingRecord(file, &back));
  EXPECT_TRUE(back.entries.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(DbxListingRecordTest, ADamagedRecordIsNoRecord) {
  const std::string dir = kelm::test::MakeTempDir("dbxrec");
  const std::string file = dir + "/KELM-DBX-0.REC";
  ASSERT_EQ(WriteDbxListingRecord(file, SampleListingRecord()), 0);
  const std::string good = kelm::test::ReadFile(file);
  // Magic, version, device and inode put the path at 28; its length field and 22 bytes put the
  // entry count at 54. The first entry starts at 58, so its name count is at 58 + 13 = 71 and the
  // second entry at 75.
  const size_t path_at = 8 + 4 + 16, count_at = path_at + 4 + SampleListingRecord().path.size();
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"cut short", [](std::string b) { return b.substr(0, b.size() - 9); }},
      {"its check changed", [](std::string b) { b.back() ^= 1; return b; }},
      {"a byte changed", [](std::string b) { b[b.size() / 2] ^= 0x40; return b; }},
      {"another magic", [](std::string b) { b[3] = 'X'; return Rechecked(b); }},
      {"another version", [](std::string b) { b[8] = 9; return Rechecked(b); }},
      {"a path longer than the record", [&](std::string b) { plat::StoreLe32(&b[path_at], 0x7FFFFFFF); return Rechecked(b); }},
      {"more entries than it holds", [&](std::string b) { plat::StoreLe32(&b[count_at], 0xFFFFFFFF); return Rechecked(b); }},
      {"fewer entries than it holds", [&](std::string b) { plat::StoreLe32(&b[count_at], 2); return Rechecked(b); }},
      {"a name count too large",
       [&](std::string b) { plat::StoreLe32(&b[count_at + 4 + 13], 1000000); return Rechecked(b); }},
      {"one position twice",
       [&](std::string b) {
         // The second entry (the first has no names: 17 bytes) at the first's position.
         std::memcpy(&b[count_at + 4 + 17], &b[count_at + 4], 4);
         return Rechecked(b);
       }},
  };
  for (const Case& c : cases) {
    kelm::test::WriteFile(file, c.damage(good));
    // Starts out filled, so the check for empty entries and path shows that a failed read clears
    // what the caller passed in.
    DbxListingRecord r = SampleListingRecord();
    EXPECT_FALSE(ReadDbxListingRecord(file, &r)) << c.what;
    EXPECT_TRUE(r.entries.empty() && r.path.empty()) << c.what;
  }
  DbxListingRecord none;
  EXPECT_FALSE(ReadDbxListingRecord(dir + "/none.REC", &none));
}

}  // namespace
}  // namespace kelm::mail
