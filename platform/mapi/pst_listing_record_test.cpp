/*
 * Exercises the listing record alone and through MsgStore, on .pst files generated by the pst
 * writer in a temporary folder. The record tests write, damage and reread a sample; the digest
 * test compares node digests across two versions of a mailbox. The store tests render listings as
 * text and compare a run that uses the record with one that does not, which serves as the
 * reference. Because ListWithRecord also saves the record, the order of calls matters: each run
 * leaves the record that the next one reads.
 */
#include "platform/mapi/pst_listing_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/hash64.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/pst_check.h"
#include "platform/mapi/pst_node_digest.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace kelm::plat::mapi {
namespace {

namespace pst = kelm::test::pst;
namespace fs = std::filesystem;

using kelm::test::ReadFile;
using kelm::test::WriteFile;

// The number fixes everything about a message, so the same number in two mailboxes gives the same
// content. The body grows by 700 characters per number and delivery times lie a minute apart.
// Numbers divisible by 3 get an attachment, so 3, 6 and 90 have one and 1, 2 and 4 do not.
pst::Message Mail(uint32_t number, const std::string& subject) {
  pst::Message m;
  m.node_index = 0x10000 + number;
  m.subject = subject;
  m.sender_name = "Bob";
  m.sender_email = "bob@example.com";
  m.recipients = {{"Ann", "ann@example.com", 1}};
  m.body = subject + " body " + std::string(number * 700, 'w');
  m.delivery_time = pst::FileTimeOfUnix(1136456430 + number * 60);
  if (number % 3 == 0) m.attachments.push_back({"N" + std::to_string(number) + ".TXT", "notes.txt", "data", nullptr});
  return m;
}

// A store of two folders; `numbers` are the messages of the Inbox, kept under
// their node identifiers whatever else comes and goes.
pst::Store Mailbox(const std::vector<uint32_t>& numbers, bool ansi = false, bool permute = false) {
  // Message 90 in the second folder is always there, so a mailbox of n numbers holds n + 1
  // messages.
  pst::Store s;
  s.ansi = ansi;
  s.permute = permute;
  pst::Folder inbox, other;
  inbox.name = "Inbox";
  for (uint32_t n : numbers) inbox.messages.push_back(Mail(n, "Subject " + std::to_string(n)));
  other.name = "Other";
  other.messages.push_back(Mail(90, "Elsewhere"));
  s.folders = {inbox, other};
  return s;
}

// Leaves out the entry identifier, which a record does not keep; Listing prints the node
// identifier taken from it instead. An absent size shows as -1 and an absent time as 0.
std::string RowText(const ContentsRow& r) {
  std::ostringstream o;
  o << r.subject << '|' << r.delivery_time.value_or(0) << '|' << r.message_size.value_or(-1) << '|' << r.message_flags
    << '|' << r.has_attach << '|' << r.object_type;
  for (const AttachmentRow& a : r.attachments)
    o << "|" << a.attach_num << ':' << a.filename << ':' << a.long_filename << ':' << a.method << ':' << a.size;
  return o.str();
}

// Every folder's contents table, folder by folder, with the store's damage.
std::string Listing(MsgStore& store) {
  // The text includes each GetContentsTable result and each row's node identifier, so a failed
  // table or a row under the wrong item shows up as a difference, not only wrong row contents.
  std::ostringstream o;
  std::function<void(Folder&, int)> walk = [&](Folder& f, int depth) {
    std::vector<ContentsRow> rows;
    o << f.display_name << " " << f.GetContentsTable(&rows) << "\n";
    for (const ContentsRow& r : rows) {
      std::string provider;
      uint32_t nid = 0;
      SplitEntryId(r.entry_id, &provider, &nid);
      o << "  " << std::hex << nid << std::dec << " " << RowText(r) << "\n";
    }
    std::vector<FolderRow> kids;
    f.GetHierarchyTable(&kids);
    for (const FolderRow& k : kids) {
      std::unique_ptr<Folder> sub;
      // Bounds the recursion: folders are opened down to eight levels below the top.
      if (depth < 8 && store.OpenFolder(k.entry_id, &sub) == S_OK) walk(*sub, depth + 1);
    }
  };
  std::unique_ptr<Folder> top;
  if (store.OpenFolder(store.ipm_subtree(), &top) == S_OK) walk(*top, 0);
  // Read after the walk, so that items found damaged while listing are counted.
  o << "damaged " << store.damaged_items();
  return o.str();
}

class PstListingRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("pst_listing_record");
    path_ = (dir_ / "mail.pst").string();
    folder_ = (dir_ / "index").string();
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The listing of the file as it is now, with the record and without it;
  // with it the record is written again (saved_: how that went).
  std::string ListWithRecord() {
    // Passing folder_ to OpenFile is what brings the record into play; ListWithout omits it. The
    // listing comes before the save, and saved_ keeps its former value when the file does not
    // open.
    std::shared_ptr<MsgStore> store;
    if (MsgStore::OpenFile(path_, &store, folder_) != S_OK) return "unopened";
    const std::string out = Listing(*store);
    saved_ = store->SaveListingRecord();
    return out;
  }
  std::string ListWithout() {
    std::shared_ptr<MsgStore> store;
    if (MsgStore::OpenFile(path_, &store) != S_OK) return "unopened";
    return Listing(*store);
  }
  // The file name is derived from the store's path, so the path is made canonical first.
  // fs::canonical needs the file to exist, so write the store before calling this.
  std::string RecordPath() const { return PstListingRecordPath(folder_, fs::canonical(path_).string()); }

  fs::path dir_;
  std::string path_, folder_;
  int saved_ = 0;
};

// Covers the shapes an entry can take: a row with every optional value, non-ASCII text and
// attachments (one with an empty short name and size 0), a listed row left at its defaults, and a
// node without a row.
PstListingRecord SampleRecord() {
  PstListingRecord r;
  r.kind = PstKind::k32;
  r.crypt_method = 1;
  r.trees_digest = 0x1122334455667788ull;
  r.path = "/home/ann/mail.pst";
  ContentsRow listed;
  listed.subject = "Grüße";
  listed.delivery_time = 0x01C6123456789ABCull;
  listed.message_size = 4711;
  listed.message_flags = MSGFLAG_HASATTACH;
  listed.has_attach = true;
  listed.attachments = {{0, "A.TXT", "a long.txt", ATTACH_BY_VALUE, 12}, {1, "", "inner.msg", ATTACH_EMBEDDED_MSG, 0}};
  ContentsRow bare;
  r.entries[0x200024] = {0xAAAA, true, listed};
  r.entries[0x200044] = {0xBBBB, true, bare};
  r.entries[0x8022] = {0xCCCC, false, {}};
  return r;
}

TEST_F(PstListingRecordTest, RecordsReadBackAsWritten) {
  const std::string file = folder_ + "/record";
  const PstListingRecord r = SampleRecord();
  ASSERT_EQ(WritePstListingRecord(file, r), 0);
  PstListingRecord back;
  ASSERT_TRUE(ReadPstListingRecord(file, &back));
  EXPECT_EQ(back.kind, r.kind);
  EXPECT_EQ(back.crypt_method, r.crypt_method);
  EXPECT_EQ(back.trees_digest, r.trees_digest);
  EXPECT_EQ(back.path, r.path);
  ASSERT_EQ(back.entries.size(), r.entries.size());
  for (const auto& [nid, e] : r.entries) {
    const PstRecordEntry& b = back.entries.at(nid);
    EXPECT_EQ(b.digest, e.digest);
    EXPECT_EQ(b.listed, e.listed);
    EXPECT_EQ(RowText(b.row), RowText(e.row)) << nid;
  }
  // Nothing of the temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(PstListingRecordTest, DamagedRecordsAreNotRead) {
  const std::string file = folder_ + "/record";
  ASSERT_EQ(WritePstListingRecord(file, SampleRecord()), 0);
  const std::string good = ReadFile(file);
  // A body changed with its check made again, as a writer of another
  // version or a wrong one would leave it.
  const auto resealed = [&](std::string body) {
    // The hash is computed over the body before being appended to it. With a valid check, the
    // reader gets past the seal and has to refuse the record for its contents.
    AppendLe64(body, HashBytes64(body));
    return body;
  };
  // Drops the 8-byte hash at the end, leaving the body that resealed() can close again.
  const std::string body = good.substr(0, good.size() - 8);
  std::string count_high = body, text_long = body, version = body, magic = body;
  // The version follows the 8-byte magic.
  StoreLe32(&version[8], 99);
  magic[0] = 'X';
  // The entry count follows the 24-byte header, the path's 4-byte length and the path itself: 24 +
  // 4 + 18 = 46 for the sample.
  const size_t count_at = 24 + 4 + SampleRecord().path.size();
  // The sample holds three entries, so the reader looks for a fourth where the body has ended.
  StoreLe32(&count_high[count_at], 4);
  // Offset 24 holds the path's length, the first text in the body.
  StoreLe32(&text_long[24], 0x7FFFFFFF);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the header alone", good.substr(0, 24)},
      {"cut in an entry", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"a byte changed",
       [&] {
         std::string b = good;
         // Not resealed, so the stored hash no longer matches the bytes.
         b[good.size() / 3] ^= 0x20;
         return b;
       }()},
      {"another version", resealed(version)},
      {"another magic", resealed(magic)},
      {"more entries than it holds", resealed(count_high)},
      {"a text longer than the file", resealed(text_long)},
      {"bytes after the last entry", resealed(body + "xy")},
  };
  for (const auto& c : cases) {
    WriteFile(file, c.bytes);
    PstListingRecord r;
    // Filled beforehand to show that a failed read also clears what the caller's record held.
    r.path = "stale";
    EXPECT_FALSE(ReadPstListingRecord(file, &r)) << c.what;
    EXPECT_TRUE(r.entries.empty() && r.path.empty()) << c.what;
  }
  PstListingRecord r;
  EXPECT_FALSE(ReadPstListingRecord(folder_ + "/none", &r));
}

// An item written again keeps its digest whatever blocks hold it; a change
// of its content changes it; in every kind of file.
TEST_F(PstListingRecordTest, DigestsFollowContentNotBlocks) {
  // In order: 64-bit plain, 64-bit with permuted data blocks, and 32-bit.
  const struct { bool ansi, permute; } kinds[] = {{false, false}, {false, true}, {true, false}};
  for (const auto& k : kinds) {
    const auto digests = [&](const pst::Store& s) {
      std::map<uint64_t, uint64_t> out;
      EXPECT_TRUE(pst::WritePstFile(s, path_));
      const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      PstCheck check;
      EXPECT_TRUE(check.Open(fd, fs::file_size(path_)));
      for (const PstNodeRef& n : check.nodes()) {
        uint64_t d = 0;
        // The low five bits of a node identifier are its type; 0x04 selects messages, leaving out
        // folders and the other nodes of the store.
        if ((n.nid & 0x1F) == 0x04 && PstNodeDigest(check, n, &d)) out[n.nid] = d;
      }
      // The check reads blocks through this descriptor, so it stays open until the last digest is
      // made.
      close(fd);
      return out;
    };
    const auto before = digests(Mailbox({1, 2, 3, 4, 5, 6}, k.ansi, k.permute));
    // Dropping message 2 and adding 7 changes what is written around the messages that stay.
    pst::Store changed = Mailbox({1, 3, 4, 5, 6, 7}, k.ansi, k.permute);
    // Index 2 is message 4 here, since the numbers are 1, 3, 4 and so on.
    changed.folders[0].messages[2].subject = "Subject 4, changed";
    const auto after = digests(changed);
    ASSERT_EQ(before.size(), 7u);
    ASSERT_EQ(after.size(), 7u);
    // Builds the identifier from the index Mail() sets: message 1 gives 0x10001 << 5 | 4 =
    // 0x200024.
    const auto nid = [](uint32_t n) { return (uint64_t{0x10000 + n} << 5) | 0x04; };
    for (uint32_t n : {1u, 3u, 5u, 6u, 90u}) EXPECT_EQ(before.at(nid(n)), after.at(nid(n))) << n << k.ansi << k.permute;
    EXPECT_NE(before.at(nid(4)), after.at(nid(4)));
    EXPECT_EQ(after.count(nid(2)), 0u);
  }
}

// A listing through the record is the listing without it, over a change of
// every kind: items deleted, added, changed, and a folder's item moved.
TEST_F(PstListingRecordTest, AListingThroughTheRecordIsTheListingWithout) {
  ASSERT_TRUE(pst::WritePstFile(Mailbox({1, 2, 3, 4, 5, 6}), path_));
  // No record exists yet, so this run lists from the file and creates the first one.
  EXPECT_EQ(ListWithRecord(), ListWithout());
  EXPECT_EQ(saved_, 0);
  ASSERT_TRUE(fs::exists(RecordPath()));
  // The indexes below count in this list: 2 is message 4, 3 is message 5 and 1 is message 3.
  // Message 3 is copied to the other folder before it is erased from the Inbox; erasing first
  // would shift the indexes.
  pst::Store changed = Mailbox({1, 3, 4, 5, 6, 7, 8});
  changed.folders[0].messages[2].subject = "Subject 4, changed";
  changed.folders[0].messages[3].attachments.push_back({"NEW.BIN", "", "new", nullptr});
  changed.folders[1].messages.push_back(changed.folders[0].messages[1]);
  changed.folders[0].messages.erase(changed.folders[0].messages.begin() + 1);
  ASSERT_TRUE(pst::WritePstFile(changed, path_));
  // Taken without the record, so it shows the changed file whatever the old record says.
  const std::string expected = ListWithout();
  EXPECT_EQ(ListWithRecord(), expected);
  EXPECT_EQ(ListWithRecord(), expected);  // the record of the changed file
  EXPECT_NE(expected.find("Subject 4, changed"), std::string::npos);
}

// The record stands for an item only while the item's content is the one
// it was made from: a row put in the record shows while the item stays, and
// not once it changed.
TEST_F(PstListingRecordTest, TheRecordStandsOnlyForUnchangedItems) {
  ASSERT_TRUE(pst::WritePstFile(Mailbox({1, 2, 3}), path_));
  ListWithRecord();
  PstListingRecord r;
  ASSERT_TRUE(ReadPstListingRecord(RecordPath(), &r));
  int marked = 0;
  for (auto& [nid, e] : r.entries)
    if (e.listed) {
      e.row.subject = "from the record " + std::to_string(nid);
      ++marked;
    }
  // Three messages of the Inbox and message 90 of the other folder.
  ASSERT_EQ(marked, 4);
  // Digests, path and kind stay as they were, so the entries still match the file and only the
  // subjects tell where a row came from.
  ASSERT_EQ(WritePstListingRecord(RecordPath(), r), 0);
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  std::string listed = ListWithRecord();
  EXPECT_EQ(saved_, 0);
  EXPECT_EQ(count(listed, "from the record"), 4) << listed;
  // No subject from the file may appear beside the marked ones; a count above 0 would mean that a
  // row was read again.
  EXPECT_EQ(count(listed, "Subject "), 0) << listed;
  pst::Store changed = Mailbox({1, 2, 3});
  changed.folders[0].messages[1].subject = "Subject 2, changed";
  ASSERT_TRUE(pst::WritePstFile(changed, path_));
  listed = ListWithRecord();
  EXPECT_EQ(count(listed, "Subject 2, changed"), 1) << listed;
  // Messages 1, 3 and 90 are unchanged and keep their marked rows. This also shows that the save
  // in the previous run carried the marked rows over.
  EXPECT_EQ(count(listed, "from the record"), 3) << listed;
}

// Records of another file, damaged records and damaged items all give the
// listing of the file as it is, never a crash.
TEST_F(PstListingRecordTest, StaleOrDamagedRecordsAndItemsFallBackToTheFile) {
  pst::Layout layout;
  const std::string bytes = pst::WritePst(Mailbox({1, 2, 3, 4}), &layout);
  // Restores the file as well as the record, since a case may have changed either one.
  const auto make_record = [&] {
    WriteFile(path_, bytes);
    ListWithRecord();
    return ReadFile(RecordPath());
  };
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"a record of another path",
       [&] {
         PstListingRecord r;
         ASSERT_TRUE(ReadPstListingRecord(RecordPath(), &r));
         // Only the path and the subjects differ; the digests still match the nodes. If the path
         // were not compared, "stale" would appear in the listing.
         r.path += ".old";
         for (auto& [nid, e] : r.entries) e.row.subject = "stale";
         WritePstListingRecord(RecordPath(), r);
       }},
      {"a record of another kind of file",
       [&] {
         PstListingRecord r;
         ASSERT_TRUE(ReadPstListingRecord(RecordPath(), &r));
         // The mailbox was written as a 64-bit file, so this kind cannot match it.
         r.kind = PstKind::k32;
         for (auto& [nid, e] : r.entries) e.row.subject = "stale";
         WritePstListingRecord(RecordPath(), r);
       }},
      {"a record cut short", [&] { WriteFile(RecordPath(), ReadFile(RecordPath()).substr(0, 100)); }},
      {"a record of random bytes",
       [&] {
         std::string b = ReadFile(RecordPath());
         for (size_t i = 0; i < b.size(); i += 7) b[i] = static_cast<char>(i * 31);
         WriteFile(RecordPath(), b);
       }},
      {"the record a folder",
       [&] {
         // A directory in the record's place can neither be read as a record nor be replaced by a
         // file, so here the save has to fail while the listing still succeeds.
         fs::remove(RecordPath());
         fs::create_directory(RecordPath());
       }},
      {"an item's properties damaged after the record was made",
       [&] {
         // The heap of message 3, found by its subject (UTF-16), made unreadable.
         std::string subject;
         for (char ch : std::string("Subject 3")) subject += {ch, '\0'};
         size_t at = bytes.find(subject);
         // The body also starts with the subject but continues with a space, so matches followed
         // by a UTF-16 space are skipped until the subject property itself is found. The explicit
         // length 2 keeps the zero byte in the compared string.
         while (at != std::string::npos && bytes.compare(at + subject.size(), 2, std::string(" \0", 2)) == 0)
           at = bytes.find(subject, at + 1);
         ASSERT_NE(at, std::string::npos);
         uint64_t block = 0;
         // Picks the highest block start not beyond the match, which is the block holding it: with
         // starts 1000, 2000 and 3000 and a match at 2100, block becomes 2000.
         for (uint64_t b : layout.data_blocks)
           if (b <= at && b > block) block = b;
         std::string b = bytes;
         // The first two bytes of a heap page give the offset of its page map. 0xFFFF points past
         // the end of the block, so the heap cannot be read.
         b[block] = b[block + 1] = static_cast<char>(0xFF);
         WriteFile(path_, b);
       }},
  };
  for (const auto& c : cases) {
    make_record();
    c.damage();
    // Computed after the damage, so the reference is the file as it now stands.
    const std::string expected = ListWithout();
    EXPECT_EQ(ListWithRecord(), expected) << c.what;
    // Apart from the directory case, a bad record must be replaced by a new one without an error.
    EXPECT_EQ(saved_ == 0, std::string(c.what) != "the record a folder") << c.what;
    if (std::string(c.what).find("damaged after") != std::string::npos) {
      EXPECT_NE(expected.find("damaged 1"), std::string::npos) << expected;
    }
    EXPECT_EQ(expected.find("stale"), std::string::npos) << c.what;
    // Handles the directory case too, where the record's path is not a plain file, and lets the
    // next case start without a record.
    fs::remove_all(RecordPath());
  }
}

// A file replaced while it was open leaves no record: the digests are of
// the file that was opened.
TEST_F(PstListingRecordTest, NoRecordOfAFileReplacedWhileOpen) {
  ASSERT_TRUE(pst::WritePstFile(Mailbox({1, 2}), path_));
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path_, &store, folder_), S_OK);
  // Listed first, so that the store has rows it could save.
  Listing(*store);
  // Written under another name and renamed over the first, so the open store keeps the old file
  // while the path names the new one. Writing to the path directly could change the file under the
  // store.
  ASSERT_TRUE(pst::WritePstFile(Mailbox({1, 2, 3}), path_ + ".new"));
  fs::rename(path_ + ".new", path_);
  // Declining to save is not an error: the result is 0, and the missing record is checked
  // separately.
  EXPECT_EQ(store->SaveListingRecord(), 0);
  EXPECT_FALSE(fs::exists(RecordPath()));
}

}  // namespace
}  // namespace kelm::plat::mapi
