#include "mailstore/files/mbox_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mailstore/files/mbox_listing_record.h"
#include "mailstore/files/mbox_scan.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

struct Item {
  int64_t position = 0;
  uint64_t hash = 0;
  int32_t date = 0;
  std::string subject;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Item& i) {
  return o << "{" << i.position << " " << std::hex << i.hash << std::dec << " " << i.date << " "
           << i.subject << "}";
}

class MboxListingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelm::test::MakeTempDir("mboxlisting"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& bytes) {
    const std::string native = dir_ + "/Inbox";
    kelm::test::WriteFile(native, bytes);
    return plat::NativeToWin(native).value_or(native);
  }

  // What the scan from the start gives.
  static std::vector<Item> Scanned(const std::string& win) {
    TMboxFile f;
    std::vector<Item> out;
    if (!f.Open(win)) return out;
    TMboxScan scan(f, false);
    for (TMboxListed m; scan.Next(&m);) out.push_back({m.position, m.hash, m.date, m.subject});
    return out;
  }

  // What the listing through `record` gives; `record` becomes the next one.
  static std::vector<Item> Listed(const std::string& win, TMboxListingRecord* record,
                                  size_t* reused = nullptr, bool* changed = nullptr) {
    TMboxFile f;
    std::vector<Item> out;
    if (!f.Open(win)) return out;
    TMboxListing listing(f, false, std::move(*record));
    for (TMboxListed m; listing.Next(&m);) out.push_back({m.position, m.hash, m.date, m.subject});
    EXPECT_TRUE(listing.Done());
    if (reused) *reused = listing.Reused();
    if (changed) *changed = listing.Changed();
    *record = listing.Record();
    return out;
  }

  std::string dir_;
};

std::string Message(int i, const std::string& body = "") {
  return "From sender" + std::to_string(i) + "@example.org Mon Jan  1 10:00:0" +
         std::to_string(i % 10) + " 2024\nSubject: message " + std::to_string(i) + "\n\nbody of " +
         std::to_string(i) + "\n" + body + "\n";
}

std::string Join(const std::vector<std::string>& m) {
  std::string s;
  for (const std::string& x : m) s += x;
  return s;
}

// Mailboxes of the kinds a listing meets, and changes made to them: after
// each change the listing through the record of the one before gives what
// a listing from the start gives, and so does the one after it, which then
// takes every message from the record.
TEST_F(MboxListingTest, ThroughTheRecordAsFromTheStart) {
  std::vector<std::string> plain;
  for (int i = 0; i < 90; ++i)
    plain.push_back(Message(i, std::string(static_cast<size_t>(i % 7) * 40, 'x') + "\n"));
  std::vector<std::string> odd = plain;
  odd[3] = "From one\nFrom two\n" + Message(3);  // "From " lines in a row
  odd[5] =
      Message(5, std::string(600, 'L') + "\nFrom " + std::string(300, 'f') + "\n");  // long lines
  odd[7] = Message(7, std::string("zero\0byte\0From z\n", 18));  // zero bytes end lines
  odd[9] = "From crlf Tue Feb  2 11:00:00 2021\r\nSubject: crlf\r\n\r\nbody\r\n\r\n";
  odd[11] = Message(11, "text\nFrom inside a body\n");  // unescaped: a message of its own
  odd[13] = odd[14];                                    // identical messages
  odd[89] = "From last\nSubject: no line feed at the end\n\nlast";
  std::vector<std::string> same_from;  // one "From " line for every message
  for (int i = 0; i < 80; ++i)
    same_from.push_back("From MAILER-DAEMON Thu Jan  1 00:00:00 1970\nSubject: s" +
                        std::to_string(i % 9) + "\n\n" +
                        std::string(static_cast<size_t>(i % 3), 'b') + "\n\n");

  using Change = std::function<std::string(std::vector<std::string>)>;
  const auto erase = [](std::vector<std::string> m, size_t at, size_t n) {
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(at),
            m.begin() + static_cast<std::ptrdiff_t>(at + n));
    return m;
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"unchanged", [](auto m) { return Join(m); }},
      {"first deleted", [&](auto m) { return Join(erase(m, 0, 1)); }},
      {"some deleted", [&](auto m) { return Join(erase(erase(m, 40, 1), 10, 3)); }},
      {"a long run deleted", [&](auto m) { return Join(erase(m, 2, 70)); }},
      {"last deleted", [&](auto m) { return Join(erase(m, m.size() - 1, 1)); }},
      {"appended", [](auto m) { return Join(m) + Message(500) + Message(501); }},
      {"appended without a blank line", [](auto m) { return Join(m) + "\n" + Message(502); }},
      {"changed in place",
       [](auto m) {
         m[20][m[20].size() - 3] ^= 1;
         return Join(m);
       }},
      {"inserted",
       [](auto m) {
         m.insert(m.begin() + 30, Message(600));
         return Join(m);
       }},
      {"junk in front", [](auto m) { return "junk line\n" + Join(m); }},
      {"cut short",
       [](auto m) {
         const std::string s = Join(m);
         return s.substr(0, s.size() / 2 + 7);
       }},
      {"emptied", [](auto) { return std::string(); }},
      {"another mailbox",
       [](auto) {
         return Join({Message(700), Message(701)});
       }},
  };
  // The message after "From " lines in a row is read through each time: a
  // span begins at a message's "From " line.
  const struct {
    const char* name;
    std::vector<std::string> messages;
    size_t read_again;
  } bases[] = {{"plain", plain, 0}, {"odd", odd, 1}, {"one From line", same_from, 0}};
  for (const auto& [base_name, base, read_again] : bases) {
    for (const auto& [change_name, change] : changes) {
      SCOPED_TRACE(std::string(base_name) + ", " + change_name);
      TMboxListingRecord record;
      const std::string win = Write(Join(base));
      ASSERT_EQ(Listed(win, &record), Scanned(win));
      const std::string now = change(base);
      Write(now);
      const std::vector<Item> want = Scanned(win);
      const size_t again = now.find("From one\nFrom two\n") != std::string::npos ? read_again : 0;
      EXPECT_EQ(Listed(win, &record), want);
      size_t reused = 0;
      bool changed = true;
      EXPECT_EQ(Listed(win, &record, &reused, &changed), want);
      EXPECT_EQ(reused + again, want.size());
      EXPECT_EQ(changed, again > 0);
    }
  }
}

// What the record saves: an appended mailbox reads only its new messages,
// a compacted one none.
TEST_F(MboxListingTest, OnlyWhatChangedIsRead) {
  std::vector<std::string> m;
  for (int i = 0; i < 50; ++i) m.push_back(Message(i));
  TMboxListingRecord record;
  const std::string win = Write(Join(m));
  size_t reused = 9;
  Listed(win, &record, &reused);
  EXPECT_EQ(reused, 0u);
  Write(Join(m) + Message(90) + Message(91));
  Listed(win, &record, &reused);
  EXPECT_EQ(reused, 50u);
  m.push_back(Message(90));
  m.push_back(Message(91));
  m.erase(m.begin() + 5);
  m.erase(m.begin() + 30);
  Write(Join(m));
  bool changed = false;
  EXPECT_EQ(Listed(win, &record, &reused, &changed).size(), 50u);
  EXPECT_EQ(reused, 50u);
  EXPECT_TRUE(changed);
}

// Attachment names stay with a message whose bytes as read for its parts
// are the same: not for the last message once mail follows it.
TEST_F(MboxListingTest, NamesHoldWhereTheMessageReadsTheSame) {
  TMboxListingRecord record;
  const std::string win = Write(Message(1) + Message(2));
  {
    TMboxFile f;
    ASSERT_TRUE(f.Open(win));
    TMboxListing listing(f, false);
    TMboxListed m;
    for (int i = 0; listing.Next(&m); ++i) listing.Set_Names({"part" + std::to_string(i)});
    record = listing.Record();
  }
  Write(Message(1) + Message(2) + Message(3));
  TMboxFile f;
  ASSERT_TRUE(f.Open(win));
  TMboxListing listing(f, false, record);
  std::vector<std::string> got;
  TMboxListed m;
  for (const std::vector<std::string>* names = nullptr; listing.Next(&m, &names);)
    got.push_back(names ? (*names)[0] : "-");
  EXPECT_EQ(got, (std::vector<std::string>{"part0", "-", "-"}));
}

// Random mailboxes of short and long lines, zero bytes and "From " lines,
// cut and spliced: the listing through the record of each before it gives
// what the scan gives.
TEST_F(MboxListingTest, RandomMailboxesAndChanges) {
  std::mt19937 rng(11);
  const std::vector<std::string> fragments = {
      "From a\n",           "From b x\n",          "\n",    "Subject: s\n", "text\n", "\r\n",
      std::string(1, '\0'), std::string(300, 'q'), "From ", "tail"};
  TMboxListingRecord record;
  std::string bytes;
  for (int round = 0; round < 200; ++round) {
    if (round % 20 == 0 || bytes.empty()) bytes.clear();
    const size_t op = rng() % 4;
    if (op == 0 || bytes.size() < 50) {
      for (size_t n = 5 + rng() % 60; n > 0; --n) bytes += fragments[rng() % fragments.size()];
    } else if (op == 1) {
      const size_t at = rng() % bytes.size();
      bytes.erase(at, std::min<size_t>(bytes.size() - at, 1 + rng() % 40));
    } else if (op == 2) {
      bytes.insert(rng() % bytes.size(), fragments[rng() % fragments.size()]);
    }
    const std::string win = Write(bytes);
    SCOPED_TRACE(round);
    const std::vector<Item> scanned = Scanned(win);
    ASSERT_EQ(Listed(win, &record), scanned);
    // A message read where the scan lists it tells the hash the scan gives
    // it; read anywhere else, it tells the hash only where a scan started
    // there lists that very message there.
    TMboxFile f;
    ASSERT_TRUE(f.Open(win));
    std::string read;
    int32_t date = 0;
    std::optional<uint64_t> hash;
    for (const Item& i : scanned) {
      MboxReadMessage(f, false, i.position, &read, &date, &hash);
      EXPECT_EQ(hash, i.hash) << i;
    }
    for (int64_t at = 0; at < static_cast<int64_t>(bytes.size());
         at += 1 + static_cast<int64_t>(rng() % 9)) {
      MboxReadMessage(f, false, at, &read, &date, &hash);
      TMboxScan scan(f, false);
      scan.Start_At(at);
      TMboxListed m;
      const bool listed_here = scan.Next(&m) && m.position == at;
      EXPECT_EQ(hash.has_value(), listed_here) << at;
      if (hash && listed_here) {
        EXPECT_EQ(*hash, m.hash) << at;
      }
    }
  }
}

// A record that is damaged anywhere, cut short or of another version is not
// read; one read whole gives back what was written.
TEST_F(MboxListingTest, RecordsAreReadWholeOrNotAtAll) {
  TMboxListingRecord r;
  r.path = "C:\\mail\\Inbox";
  r.prefix = 3;
  r.prefix_hash = 77;
  r.first_position = 1;
  for (int i = 0; i < 3; ++i) {
    TMboxRecordEntry e;
    e.span = {0, 100 + i, 5u + static_cast<uint64_t>(i), 9, 2};
    e.hash = 1234 + static_cast<uint64_t>(i);
    e.date = 99;
    e.subject = "subject " + std::to_string(i);
    e.names_known = i != 1;
    if (e.names_known) e.names = {"a.pdf", "b.txt"};
    r.entries.push_back(e);
  }
  const std::string file = MboxListingRecordPath(dir_, r.path);
  ASSERT_EQ(WriteMboxListingRecord(file, r), 0);
  TMboxListingRecord back;
  ASSERT_TRUE(ReadMboxListingRecord(file, &back));
  EXPECT_EQ(back.path, r.path);
  EXPECT_EQ(back.prefix_hash, 77u);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_EQ(back.entries[2].names, r.entries[2].names);
  EXPECT_FALSE(back.entries[1].names_known);
  EXPECT_EQ(back.entries[1].span.length, 101);
  const std::string good = kelm::test::ReadFile(file);
  for (size_t at = 0; at < good.size(); at += 7) {
    std::string bad = good;
    bad[at] ^= 0x20;
    kelm::test::WriteFile(file, bad);
    EXPECT_FALSE(ReadMboxListingRecord(file, &back)) << at;
    EXPECT_TRUE(back.entries.empty());
    kelm::test::WriteFile(file, good.substr(0, at));
    EXPECT_FALSE(ReadMboxListingRecord(file, &back)) << at;
  }
  EXPECT_FALSE(ReadMboxListingRecord(dir_ + "/none", &back));
}

}  // namespace
}  // namespace kelm::mail
