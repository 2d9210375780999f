/*
 * Builds folder files in memory, writes them to disk, opens them with TDBXfile and compares what
 * it lists and reads with what was put in. The usual path is to add messages or folders to a
 * DbxBuilder, call BuildTree (or lay nodes by hand with AddNode and SetRoot), put any damage into
 * the bytes, then Save. The reader has a cursor that First, Next and Locate move; GetKey,
 * ReadMsgInfo and the body and attachment calls answer for the entry it stands on. Expected keys
 * are worked out here from DbxKeyHash and Hex, so a change in how keys are formed fails these
 * tests.
 */
#include "mailstore/files/dbx_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "mailstore/test_support/dbx_builder.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

using test::BodyField;
using test::DbxBuilder;
using test::DbxMessage;

// The bytes are written as they stand, so BuildTree and any edits must come before this call;
// later changes to the builder do not reach the file. The path is returned so that a test can
// write over the same file and reload it.
std::string Save(const DbxBuilder& b, const std::string& name = "Inbox.dbx") {
  const std::string path = kelm::test::MakeTempDir("dbx") + "/" + name;
  kelm::test::WriteFile(path, b.bytes);
  return path;
}

// No zero padding: 0x0A1 gives "A1", not "000000A1". Keys are compared as text, so padding here
// would break an expected key whose first digit is zero.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// Leaves the cursor past the last entry, so a caller has to use First or Locate before it reads an
// entry. The keys come in the reader's own order.
std::vector<std::string> Keys(TDBXfile& f) {
  std::vector<std::string> keys;
  for (f.First(); !f.Eof(); f.Next()) keys.push_back(f.GetKey());
  return keys;
}

// An empty id leaves the field unset, and the reader then makes the key from the time received.
// That time is the same for each message made here, so two messages without an identifier would
// not differ in it.
DbxMessage Msg(std::string id, std::string subject, std::string body = "Hello there") {
  DbxMessage m;
  if (!id.empty()) m.id = id;
  m.subject = subject;
  m.received = test::FileTimeOf(2006, 3, 7, 14, 5, 9);
  m.raw = test::MakeRfc822(subject, body);
  return m;
}

TEST(DbxKeyHash, IsTheCrcWithoutItsInversions) {
  // The usual CRC-32 of this string, which starts from all ones and inverts the result, is
  // 0xCBF43926. Starting from 0 and leaving the result as it is gives 0x2DFD2D88, and an empty
  // input gives back the start value 0.
  EXPECT_EQ(DbxKeyHash("123456789"), 0x2DFD2D88u);
  // The length 10 takes in the literal's terminating zero byte after its nine characters. Keys
  // hash names and identifiers with that byte; nine bytes would give another value.
  EXPECT_EQ(Hex(DbxKeyHash(std::string("Inbox.dbx", 10))), "984F7FBB");
  EXPECT_EQ(DbxKeyHash(""), 0u);
}

TEST(DbxFile, OpenFailuresGiveTheReadersTexts) {
  const std::string dir = kelm::test::MakeTempDir("bad");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  DbxBuilder good(kDbxKindMessages);
  std::string wrong_sig = good.bytes;
  wrong_sig[0] = 0;
  // The first four bytes stay right, so this file is refused for its kind and not for its
  // signature.
  std::string wrong_kind = good.bytes;
  wrong_kind[4] = 1;
  const Case cases[] = {
      {"short.dbx", good.bytes.substr(0, 659), "Error reading DBX file."},
      {"sig.dbx", wrong_sig, "Error reading DBX file."},
      {"kind.dbx", wrong_kind, "Error reading DBX file."},
  };
  for (const Case& c : cases) {
    kelm::test::WriteFile(dir + "/" + c.name, c.bytes);
    try {
      TDBXfile f(dir + "/" + c.name);
      // Reached only when the constructor did not throw; without this line a file that opens by
      // mistake would pass its case.
      ADD_FAILURE() << c.name << " opened";
    } catch (const DbxError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  try {
    TDBXfile f(dir + "/missing.dbx");
    ADD_FAILURE() << "a missing file opened";
  } catch (const DbxError& e) {
    EXPECT_EQ(std::string(e.what()), "DBX file not found.\r" + dir + "/missing.dbx");
  }
  // A directory does exist under its name, so this is not the missing-file case. The type of the
  // exception is checked here, not its text.
  std::filesystem::create_directory(dir + "/folder.dbx");
  EXPECT_THROW(TDBXfile(dir + "/folder.dbx"), DbxError);
}

TEST(DbxFile, MessagesAreListedUnderTheirKeysInKeyOrder) {
  DbxBuilder b(kDbxKindMessages, "Inbox");
  b.AddMessage(Msg("<one@example.com>", "First"));
  DbxMessage no_id = Msg("", "No id");
  b.AddMessage(no_id);
  DbxMessage no_body = Msg("<three@example.com>", "No body");
  // Without raw the message has no body, but it still gets an entry and a key from its identifier.
  no_body.raw.reset();
  b.AddMessage(no_body);
  b.BuildTree();
  TDBXfile f(Save(b));
  // Msg gives the three messages one time, so t also serves the check of each entry in the loop
  // below.
  const uint64_t t = no_id.received;
  // With an identifier the key is the hash of it and a zero byte. Without one it is the low half
  // of the time received followed by the high half, both in unpadded hex.
  std::vector<std::string> want = {
      Hex(DbxKeyHash(std::string("<one@example.com>") + '\0')),
      Hex(static_cast<uint32_t>(t)) + Hex(static_cast<uint32_t>(t >> 32)),
      Hex(DbxKeyHash(std::string("<three@example.com>") + '\0')),
  };
  // Text order, not numeric order: "10" comes before "9".
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Keys(f), want);
  EXPECT_EQ(f.FolderName(), "Inbox");

  ASSERT_TRUE(f.Locate(want[1]));
  EXPECT_EQ(f.GetKey(), want[1]);
  // A failed Locate leaves the cursor where it was, as the next check shows.
  EXPECT_FALSE(f.Locate("nothing"));
  EXPECT_EQ(f.GetKey(), want[1]);

  // The one without a body has field 4 = 0 and a body of nothing.
  for (f.First(); !f.Eof(); f.Next()) {
    TDBXMsgInfo info;
    ASSERT_EQ(f.ReadMsgInfo(info), 0);
    std::string image;
    if (info.Text(kDbxMsgSubject) == "No body") {
      EXPECT_EQ(info.u32[kDbxMsgBody], 0u);
      EXPECT_EQ(f.BodySize(), 0u);
      EXPECT_EQ(f.ReadBody(image), 0);
    } else {
      EXPECT_GT(f.BodySize(), 0u);
      EXPECT_GT(f.ReadBody(image), 0);
      EXPECT_NE(image.find("Subject: " + info.Text(kDbxMsgSubject)), std::string::npos);
      EXPECT_NE(image.find("Hello there"), std::string::npos);
    }
    EXPECT_EQ(info.time[kDbxMsgReceived], t);
  }
  // Next at the end stays there, and GetKey then gives an empty string, not the last key.
  f.Next();
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.GetKey(), "");
  TDBXFldInfo fld;
  EXPECT_EQ(f.ReadFolderInfo(fld), -1);
}

TEST(DbxFile, TwoMessagesWithOneIdStillHaveTwoKeys) {
  DbxBuilder b(kDbxKindMessages);
  b.AddMessage(Msg("<same@x>", "a"));
  b.AddMessage(Msg("<same@x>", "b"));
  b.BuildTree();
  TDBXfile f(Save(b));
  const std::vector<std::string> keys = Keys(f);
  ASSERT_EQ(keys.size(), 2u);
  // The plain hash is a prefix of the one with ":2", so it sorts first. The first message with an
  // identifier keeps the bare hash and the second gets the suffix.
  EXPECT_EQ(keys[1], keys[0] + ":2");
}

TEST(DbxFile, FilesThatListNothing) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint8_t state;
  };
  const Case cases[] = {
      {"a file of another kind", kDbxKindOther, 0},
      {"the second other kind", kDbxKindOther2, 0},
      {"folder-information byte 4 of 4", kDbxKindMessages, 4},
      {"folder-information byte 4 of 200", kDbxKindMessages, 200},
  };
  for (const Case& c : cases) {
    DbxBuilder b(c.kind);
    // Each file holds a real message and a built tree, so the empty listing comes from the kind or
    // the state byte and not from a lack of entries.
    b.AddMessage(Msg("<a@b>", "s"));
    b.BuildTree();
    b.Put8(kDbxFolderInfoPos + kDbxFolderInfoState, c.state);
    TDBXfile f(Save(b));
    EXPECT_TRUE(f.Eof()) << c.what;
    EXPECT_EQ(f.Count(), 0u) << c.what;
  }
}

TEST(DbxFile, FoldersFileKeysAreTheHashOfTheFileName) {
  DbxBuilder b(kDbxKindFolders);
  b.AddFolder("Inbox.dbx", 1);
  const uint32_t unnamed = b.AddFolder("", 2);
  b.BuildTree();
  TDBXfile f(Save(b, "folders.dbx"));
  // The folder without a file name is keyed by the value AddFolder returned, in hex, with a "0"
  // behind it. The other key is the hash of "Inbox.dbx" with its zero byte.
  EXPECT_EQ(Keys(f), (std::vector<std::string>{Hex(unnamed) + "0", "984F7FBB"}));
  ASSERT_TRUE(f.Locate("984F7FBB"));
  TDBXFldInfo info;
  ASSERT_EQ(f.ReadFolderInfo(info), 0);
  EXPECT_EQ(info.Text(kDbxFldFileName), "Inbox.dbx");
  TDBXMsgInfo msg;
  // The cursor stands on an entry here, so -1 comes from asking a folders file for message fields.
  EXPECT_EQ(f.ReadMsgInfo(msg), -1);
  EXPECT_EQ(f.FolderName(), "");
}

// Outlook Express keeps a flagged 32-bit field's value in the entry; the
// other reading keeps the position of the value there. Both give the body.
TEST(DbxFile, BothFormsOfAFlaggedBodyPositionAreRead) {
  const BodyField forms[] = {BodyField::kDataArea, BodyField::kDirect, BodyField::kAtPosition};
  for (BodyField form : forms) {
    DbxBuilder b(kDbxKindMessages);
    DbxMessage m = Msg("<x@y>", "Forms", std::string(1500, 'q'));
    m.body_field = form;
    b.AddMessage(m);
    b.BuildTree();
    TDBXfile f(Save(b));
    f.First();
    ASSERT_FALSE(f.Eof());
    std::string raw;
    // ReadRawBody returns the number of bytes read, and BodySize has to reach the same number,
    // whichever way the entry names the first block.
    EXPECT_EQ(f.ReadRawBody(raw), static_cast<int64_t>(m.raw->size())) << static_cast<int>(form);
    EXPECT_EQ(raw, *m.raw);
    EXPECT_EQ(f.BodySize(), m.raw->size());
  }
}

TEST(DbxFile, ALongBlockIsReadButEndsTheCount) {
  DbxBuilder b(kDbxKindMessages);
  DbxMessage m = Msg("<x@y>", "Long", std::string(700, 'z'));
  // At 600 bytes a block, the 700 characters and their header lines need at least two blocks, and
  // the first is already longer than the count accepts. BodySize therefore gives 0 while
  // ReadRawBody follows the chain to its end, so a size of 0 does not prove that a message has no
  // body.
  m.block_size = 600;
  b.AddMessage(m);
  b.BuildTree();
  TDBXfile f(Save(b));
  f.First();
  EXPECT_EQ(f.BodySize(), 0u);
  std::string raw;
  EXPECT_EQ(f.ReadRawBody(raw), static_cast<int64_t>(m.raw->size()));
  EXPECT_EQ(raw, *m.raw);
}

TEST(DbxFile, ANodeWithTheWrongParentIsReadOnlyWhenItsCountsAgree) {
  // root: [left child A: o0] o1 [child B: o2, its own child C: o3] o4; B's
  // parent is damaged, and the count the root gives for B is 2 (B's own)
  // or 3 (that too damaged: B and its subtree are taken for other bytes).
  struct Case {
    const char* name;
    uint32_t b_count;
    std::vector<int> listed;
  };
  const Case cases[] = {
      {"only the parent damaged", 2, {0, 1, 2, 3, 4}},
      {"the parent and the count damaged", 3, {0, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbxBuilder b(kDbxKindMessages);
    std::vector<uint32_t> o;
    for (int i = 0; i < 5; ++i) o.push_back(b.AddMessage(Msg("<m" + std::to_string(i) + "@x>", "s")));
    // Node positions are worked out before the nodes exist, since a parent names children that
    // come after it. The AddNode calls below must stay in the order root, A, B, C, with nothing
    // added between them.
    const uint32_t root_pos = static_cast<uint32_t>(b.bytes.size());
    const uint32_t a = root_pos + kDbxNodeSize, bpos = a + kDbxNodeSize, cpos = bpos + kDbxNodeSize;
    // The counts add up to the root's 5: one under A, the root's own o1 and o4, and two under B.
    // With 3 given for B, o2 and o3 are dropped while o0, o1 and o4 stay.
    b.AddNode(0, a, 1, {{o[1], bpos, c.b_count}, {o[4], 0, 0}});
    b.AddNode(root_pos, 0, 0, {{o[0], 0, 0}});
    b.AddNode(root_pos ^ 0x100, 0, 0, {{o[2], cpos, 1}});  // one bit of its parent flipped
    b.AddNode(bpos, 0, 0, {{o[3], 0, 0}});
    b.SetRoot(root_pos, 5);
    TDBXfile f(Save(b));
    std::vector<uint32_t> got, want;
    for (f.First(); !f.Eof(); f.Next()) got.push_back(f.Position());
    for (int i : c.listed) want.push_back(o[static_cast<size_t>(i)]);
    // The cursor goes by key, and keys are hashes, so positions come out in no fixed order; want
    // is already ascending.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST(DbxFile, CyclesAndFanOutsEndAndEachObjectIsListedOnce) {
  // 51 x 51 fan-outs six levels deep: every entry of a node names the same
  // child, whose parent is that node; walked naively that is 51^6 subtrees.
  // The last node names itself as its child.
  DbxBuilder b(kDbxKindMessages);
  const uint32_t obj = b.AddMessage(Msg("<only@x>", "s"));
  const uint32_t base = static_cast<uint32_t>(b.bytes.size());
  constexpr int kLevels = 6;
  for (int i = 0; i < kLevels; ++i) {
    const uint32_t self = base + i * kDbxNodeSize;
    const uint32_t child = i + 1 < kLevels ? self + kDbxNodeSize : self;
    // Down to the last level each node names its true parent, so a check of the parent does not
    // stop the repeats. 51^6 is about 17.6 billion subtrees, too many to walk one by one. The 306
    // entries all name one object, which must be listed once.
    b.AddNode(i == 0 ? 0 : self - kDbxNodeSize, child, 100000, std::vector<DbxBuilder::Entry>(51, {obj, child, 100000}));
  }
  b.SetRoot(base, 100000);
  TDBXfile f(Save(b));
  EXPECT_EQ(f.Count(), 1u);

  // A body chain that loops back on its first block, or on its second.
  for (const int back_to : {0, 1}) {
    SCOPED_TRACE(back_to);
    DbxBuilder c(kDbxKindMessages);
    // The body has to fill at least two blocks: with one, the link at first + 12 would be 0 and
    // the second case would make no loop.
    DbxMessage m = Msg("<loop@x>", "Loop", std::string(1200, 'l'));
    const uint32_t msg = c.AddMessage(m);
    c.BuildTree();
    // The message's body position is in its data area after the id field.
    TDBXfile probe(Save(c));
    probe.First();
    TDBXMsgInfo info;
    ASSERT_EQ(probe.ReadMsgInfo(info), 0);
    // The probe file is opened only to learn where the body chain begins; the builder's bytes are
    // then changed and saved again.
    const uint32_t first = info.u32[kDbxMsgBody];
    // Offset 12 of a block holds the position of the next one, and 0 ends the chain. The walk to
    // the last block must come before the link is bent back, or it would not end.
    uint32_t last = first;
    while (c.Get32(last + 12)) last = c.Get32(last + 12);
    c.Put32(last + 12, back_to == 0 ? first : c.Get32(first + 12));
    TDBXfile looped(Save(c));
    looped.First();
    std::string raw;
    // The read stops when the chain comes back to a block it has already had, so the body is whole
    // and not repeated.
    EXPECT_EQ(looped.ReadRawBody(raw), static_cast<int64_t>(m.raw->size()));
    EXPECT_EQ(looped.BodySize(), m.raw->size());
    (void)msg;
  }
}

TEST(DbxFile, AttachmentsAreNamedAndSavedAsSent) {
  DbxBuilder b(kDbxKindMessages);
  std::string binary;
  // 7 and 256 have no common factor, so 3000 steps go through all 256 byte values, with zero, CR
  // and LF among them. A text conversion on the way would show.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
  DbxMessage m = Msg("<att@x>", "With parts");
  m.raw = test::MakeRfc822("With parts", "See the files.",
                           {{"report.txt", "text/plain", "a text file\r\n"}, {"../../evil.bin", "application/octet-stream", binary}});
  b.AddMessage(m);
  b.BuildTree();
  TDBXfile f(Save(b));
  f.First();
  ASSERT_EQ(f.DbxAttachmentCount(), 2);
  EXPECT_EQ(f.DbxAttachmentName(0), "report.txt");
  // The name is given as it was sent, with its path. Out of range the name is empty; 256 is tried
  // because it would become 0 if the index were cut to one byte.
  EXPECT_EQ(f.DbxAttachmentName(1), "../../evil.bin");
  EXPECT_EQ(f.DbxAttachmentName(2), "");
  EXPECT_EQ(f.DbxAttachmentName(256), "");
  EXPECT_EQ(f.DbxAttachmentName(-1), "");

  const std::string out = kelm::test::MakeTempDir("att");
  const std::string inner = out + "/inner";
  std::filesystem::create_directory(inner);
  // With false and a name, the part is saved under that name. With true and an empty name, the
  // last component of the part's own name is used: "../../evil.bin" becomes "evil.bin" inside
  // inner.
  ASSERT_TRUE(f.DbxSaveAttachment(0, inner, false, "given.txt"));
  EXPECT_EQ(kelm::test::ReadFile(inner + "/given.txt"), "a text file\r\n");
  // The part's own name never leaves the folder.
  ASSERT_TRUE(f.DbxSaveAttachment(1, inner, true, ""));
  EXPECT_EQ(kelm::test::ReadFile(inner + "/evil.bin"), binary);
  EXPECT_FALSE(std::filesystem::exists(out + "/evil.bin"));
  EXPECT_FALSE(f.DbxSaveAttachment(2, inner, false, "x"));
  EXPECT_FALSE(f.DbxSaveAttachment(0, out + "/missing", false, "x"));

  std::string text;
  ASSERT_GT(f.ReadBody(text), 0);
  EXPECT_NE(text.find("See the files."), std::string::npos);
  // The parts are listed as items of their own, not in the message's text.
  EXPECT_EQ(text.find("evil.bin"), std::string::npos);
}

TEST(DbxFile, ReloadSeesWhatWasAdded) {
  DbxBuilder b(kDbxKindMessages);
  b.AddMessage(Msg("<a@x>", "a"));
  b.BuildTree();
  const std::string path = Save(b);
  TDBXfile f(path);
  EXPECT_EQ(f.Count(), 1u);
  // The second image is built from the start with the same first message, so the count has to go
  // from one to two.
  DbxBuilder again(kDbxKindMessages);
  again.AddMessage(Msg("<a@x>", "a"));
  again.AddMessage(Msg("<b@x>", "b"));
  again.BuildTree();
  kelm::test::WriteFile(path, again.bytes);
  // The open file is the old one until it is opened again: what we wrote
  // replaced its bytes in place, so Reload reads the new tree.
  f.Reload();
  EXPECT_EQ(f.Count(), 2u);
}

// A message's key holds nothing of its position: a compaction, which writes
// every message anew elsewhere, leaves each its key. Two messages of one
// identifier are told apart by their order; a key of the earlier form (with
// the position) still finds its message there, and only there.
TEST(DbxFile, AMessageKeepsItsKeyThroughACompaction) {
  // In the file that is not compacted, a message of 3000 characters comes first and shifts the
  // rest. Its object list is therefore one longer: before[1] and after[0] are the same message,
  // and the ASSERT_NE below makes sure that it really moved.
  const auto build = [](bool compacted, std::vector<uint32_t>* objects) {
    DbxBuilder b(kDbxKindMessages);
    if (!compacted) b.AddMessage(Msg("<gone@x>", "deleted before the compaction", std::string(3000, 'g')));
    b.AddMessage(Msg("<a@x>", "first", "first body"));
    b.AddMessage(Msg("<a@x>", "the same identifier", "second body"));
    b.AddMessage(Msg("<c@x>", "third", "third body"));
    b.BuildTree();
    *objects = b.objects();
    return Save(b);
  };
  std::vector<uint32_t> before, after;
  TDBXfile old_file(build(false, &before)), compacted(build(true, &after));
  ASSERT_NE(before[1], after[0]);
  const std::string a = Hex(DbxKeyHash(std::string("<a@x>", 6))), c = Hex(DbxKeyHash(std::string("<c@x>", 6)));
  std::vector<std::string> want = {a, a + ":2", c};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Keys(compacted), want);
  want.push_back(Hex(DbxKeyHash(std::string("<gone@x>", 9))));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Keys(old_file), want);

  // A key with "@" is found only if the message at that position has that hash, and GetKey then
  // gives its present key: a with the second message's position gives a + ":2". An empty position,
  // or one with a digit that is not hex such as G, finds nothing.
  const struct {
    std::string key;
    std::string found;  // "" not found
  } cases[] = {
      {a + "@" + Hex(after[0]), a},
      {a + "@" + Hex(after[1]), a + ":2"},
      {c + "@" + Hex(after[2]), c},
      {c + "@" + Hex(after[0]), ""},  // another message stands there
      {a + "@" + Hex(before[1]), ""},  // it moved
      {a + "@", ""},
      {a + "@12G4", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(compacted.Locate(k.key), !k.found.empty());
    if (!k.found.empty()) {
      EXPECT_EQ(compacted.GetKey(), k.found);
    }
  }
}

// A message's digest follows what its object says: the same for the same
// object read again, another for any field changed at the same position.
TEST(DbxFile, AnObjectsDigestTellsAnotherMessageAtItsPosition) {
  // The message must have an identifier, since *m.id goes into the key looked up. EXPECT is used
  // because the ASSERT macros of gtest work only in functions that return void.
  const auto digest_of = [](const DbxMessage& m, uint32_t* position) {
    DbxBuilder b(kDbxKindMessages);
    b.AddMessage(Msg("<first@x>", "first"));
    b.AddMessage(m);
    b.BuildTree();
    TDBXfile f(Save(b));
    EXPECT_TRUE(f.Locate(Hex(DbxKeyHash(*m.id + '\0')) + "@" + Hex(b.objects()[1])));
    TDBXMsgInfo info;
    EXPECT_EQ(f.ReadMsgInfo(info), 0);
    *position = f.Position();
    return info.digest;
  };
  const DbxMessage base = Msg("<m1@x>", "subject", "body one");
  uint32_t at = 0, other_at = 0;
  const uint64_t digest = digest_of(base, &at);
  EXPECT_EQ(digest_of(base, &other_at), digest);
  EXPECT_NE(digest, 0u);
  struct Case {
    const char* what;
    std::function<void(DbxMessage&)> change;
  };
  // The changes are as small as one letter or one unit of the time. The check of other_at shows
  // that the object kept its place, so a new digest can come only from its contents.
  const Case cases[] = {
      {"identifier", [](DbxMessage& m) { m.id = "<m2@x>"; }},
      {"subject", [](DbxMessage& m) { m.subject = "subjecT"; }},
      {"received", [](DbxMessage& m) { m.received += 1; }},
      {"how the body is named", [](DbxMessage& m) { m.body_field = BodyField::kDirect; }},
  };
  for (const Case& c : cases) {
    DbxMessage m = base;
    c.change(m);
    EXPECT_NE(digest_of(m, &other_at), digest) << c.what;
    EXPECT_EQ(other_at, at) << c.what;
  }
}

// The file as its index was built: a change to it, or another file in its
// place, is seen.
TEST(DbxFile, TheFileListedIsKnownAgain) {
  DbxBuilder b(kDbxKindMessages);
  b.AddMessage(Msg("<a@x>", "a"));
  b.BuildTree();
  const std::string path = Save(b);
  TDBXfile f(path);
  // This is a copy, so it remains the identity of the first listing after Reload.
  const TDBXfile::Identity listed = f.Listed();
  const auto now = [&] {
    TDBXfile::Identity id;
    EXPECT_TRUE(TDBXfile::IdentityOfPath(path, &id));
    return id;
  };
  EXPECT_EQ(now(), listed);
  EXPECT_EQ(listed.size, b.bytes.size());
  // Size and inode stay the same, so the time alone has to tell the difference. A step of five
  // seconds does not depend on how finely the file system keeps time.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_NE(now(), listed);
  f.Reload();
  EXPECT_EQ(f.Listed(), now());
  EXPECT_EQ(f.Listed().inode, listed.inode);
  // Both files exist at once before the rename, so they cannot share an inode. Their bytes are
  // equal, so the size would not tell them apart.
  kelm::test::WriteFile(path + ".new", b.bytes);
  std::filesystem::rename(path + ".new", path);
  EXPECT_NE(now().inode, listed.inode);
  EXPECT_EQ(TDBXfile(path).Listed(), now());
  TDBXfile::Identity none;
  EXPECT_FALSE(TDBXfile::IdentityOfPath(path + ".gone", &none));
}

// Damage that leaves a message's object header, its entries and its body
// whole keeps the message listed with its body: a damaged length of the
// folder-information block, or one field whose data lies past the file's end.
TEST(DbxFile, DamageBesideAMessageKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(DbxBuilder&, uint32_t second)> damage;
    std::string key;  // the second message's key before its "@"
  };
  // Gives the position of the object's 4-byte entry for a field; the low seven bits of the entry's
  // first byte are the field number. The field must be present: the result 0 is the start of the
  // file, and a write relative to it would hit the signature.
  auto entry_of = [](DbxBuilder& b, uint32_t object, int number) {
    const uint8_t count = static_cast<uint8_t>(b.bytes[object + kDbxObjectFieldCount]);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = object + static_cast<uint32_t>(kDbxObjectHeaderSize) + 4 * i;
      if ((b.bytes[at] & 0x7F) == number) return at;
    }
    return 0u;
  };
  // Byte 3 is the highest byte of an entry's little-endian data offset. With 0xF0 there the offset
  // is at least 0xF00000, over 15 million, far past the end of this small file.
  const Case cases[] = {
      {"folder-information length past the file",
       [](DbxBuilder& b, uint32_t) { b.Put32(kDbxHeaderFolderInfoLength, 0x80000200); }, Hex(DbxKeyHash(std::string("<b@x>", 6)))},
      {"folder-information length past the root",
       [](DbxBuilder& b, uint32_t) { b.Put32(kDbxHeaderFolderInfoLength, b.Get32(kDbxHeaderMessageRoot)); },
       Hex(DbxKeyHash(std::string("<b@x>", 6)))},
      {"identifier's data past the end",
       [&](DbxBuilder& b, uint32_t second) { b.Put8(entry_of(b, second, kDbxMsgId) + 3, 0xF0); },
       // Without its identifier the key is made of the time received.
       Hex(static_cast<uint32_t>(test::FileTimeOf(2006, 3, 7, 14, 5, 9))) +
           Hex(static_cast<uint32_t>(test::FileTimeOf(2006, 3, 7, 14, 5, 9) >> 32))},
      {"an unused field's data past the end",
       [&](DbxBuilder& b, uint32_t second) { b.Put8(entry_of(b, second, 0) + 3, 0xF0); }, Hex(DbxKeyHash(std::string("<b@x>", 6)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbxBuilder b(kDbxKindMessages);
    b.AddMessage(Msg("<a@x>", "first", "first body"));
    const uint32_t second = b.AddMessage(Msg("<b@x>", "second", "second body"));
    b.BuildTree();
    c.damage(b, second);
    TDBXfile f(Save(b));
    ASSERT_EQ(f.Count(), 2u);
    EXPECT_EQ(f.Unlisted(), 0u);
    // The position ties the lookup to the second message, and the part before it shows whether its
    // identifier could still be read.
    ASSERT_TRUE(f.Locate(c.key + "@" + Hex(second)));
    std::string raw;
    ASSERT_GT(f.ReadRawBody(raw), 0);
    EXPECT_NE(raw.find("second body"), std::string::npos);
  }
}

TEST(DbxFile, TruncatedAndRandomFilesGiveWhatCanBeRead) {
  DbxBuilder b(kDbxKindMessages);
  for (int i = 0; i < 60; ++i) b.AddMessage(Msg("<t" + std::to_string(i) + "@x>", "s", std::string(700, 'a' + i % 26)));
  b.BuildTree(7);
  const std::string dir = kelm::test::MakeTempDir("cut");
  size_t full = 0;
  // Cuts 4001 bytes more each round. At 4001 or less the next length is kDbxHeaderSize - 1, which
  // ends the loop; a plain subtraction would wrap round, as size_t has no negative values.
  for (size_t len = b.bytes.size(); len >= kDbxHeaderSize; len = len > 4001 ? len - 4001 : kDbxHeaderSize - 1) {
    kelm::test::WriteFile(dir + "/cut.dbx", b.bytes.substr(0, len));
    TDBXfile f(dir + "/cut.dbx");
    size_t n = 0;
    for (f.First(); !f.Eof(); f.Next(), ++n) {
      std::string text;
      f.ReadBody(text);
      f.BodySize();
      f.DbxAttachmentCount();
    }
    // Only the uncut file, the first round, must list all 60 messages. For the cut ones it is
    // enough that the calls return and list no more than that.
    if (len == b.bytes.size()) full = n;
    EXPECT_LE(n, 60u);
  }
  EXPECT_EQ(full, 60u);

  // A fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    std::string bytes = b.bytes;
    for (int k = 0; k < 200; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // The signature and the kind are put back, because a change to either can make the constructor
    // throw before the tree is read.
    bytes.replace(0, 4, b.bytes.substr(0, 4));
    bytes.replace(4, 4, b.bytes.substr(4, 4));
    kelm::test::WriteFile(dir + "/noise.dbx", bytes);
    TDBXfile f(dir + "/noise.dbx");
    for (f.First(); !f.Eof(); f.Next()) {
      std::string text;
      f.ReadBody(text);
      f.BodySize();
    }
  }
}

}  // namespace
}  // namespace kelm::mail
