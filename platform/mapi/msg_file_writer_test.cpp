/*
 * Builds a small mail store in a temporary folder, opens one message from it through the store
 * classes, writes that message as a .msg file and reads the result back. The fixture does this
 * before each test, so a test starts with the open message and a finished file at path_. Storage
 * layout, text bytes, header counts and fixed values are checked through the compound-file reader,
 * and the small helpers decode property streams independently of the writer. Further tests vary
 * the nesting limit, hand the file to outside programs and provoke failures.
 */
#include "platform/mapi/msg_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/ole/compound_file.h"
#include "tests/support/olefile_dump.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace kelm::plat::mapi {
namespace {

namespace pst = kelm::test::pst;
namespace ole = kelm::plat::ole;

// UTF-8 to Latin-1 (what Windows-1252 agrees with for these texts).
std::string Latin1(const std::string& utf8) {
  std::string out;
  // Works on UTF-16 units: ü (U+00FC) becomes the single byte FC, while a unit from 0x100 up
  // becomes '?', so a character outside the basic plane would give two of them.
  for (char16_t c : ole::Utf8ToUtf16(utf8)) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}
// Filled by position: the conversion, then the code page. max_depth keeps its default of 4, deeper
// than the nesting in the fixture's message.
const MsgFileOptions kOptions{Latin1, 1252};

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so bytes E4 04 00 00 give 0x4E4 = 1252. The cast to uint8_t
  // keeps a byte of 0x80 or more from being sign-extended over the higher bits. The caller must
  // make sure that four bytes exist at `at`.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | (uint64_t{Le32(b, at + 4)} << 32); }

std::string ReadStream(const ole::Storage& st, const std::string& name) {
  ole::Stream s;
  // A marker instead of an empty string, so that a missing stream can be told from one that exists
  // with no bytes, as the named-property streams do.
  if (st.OpenStream(name, &s) != ole::Status::kOk) return "<none>";
  std::string out(s.size(), '\0');
  size_t got = 0;
  EXPECT_EQ(s.Read(out.data(), out.size(), &got), ole::Status::kOk);
  EXPECT_EQ(got, out.size());
  return out;
}

// The property stream of a storage: tag -> the 8 bytes after tag and flags.
struct Properties {
  std::string header;
  // For a fixed-length type the value is the whole 8 bytes; for a variable-length one the low half
  // is the size field and the high half is reserved, hence the casts to uint32_t where sizes are
  // compared.
  std::map<uint32_t, uint64_t> values;
};
// The header length is not recorded in the stream, so the caller must pass the one that fits the
// storage: 32 for the root, 24 for an attached message, 8 for a recipient or attachment.
Properties ReadProperties(const ole::Storage& st, size_t header) {
  const std::string b = ReadStream(st, "__properties_version1.0");
  Properties p;
  EXPECT_EQ((b.size() - header) % 16, 0u) << b.size();
  p.header = b.substr(0, header);
  for (size_t at = header; at + 16 <= b.size(); at += 16) {
    EXPECT_EQ(Le32(b, at + 4), 6u) << "readable and writable";
    p.values[Le32(b, at)] = Le64(b, at + 8);
  }
  // Every variable-length entry has its stream; 8-bit strings count a terminator.
  for (const auto& [tag, v] : p.values) {
    const uint16_t type = tag & 0xFFFF;
    // Fixed-length types have no stream, and an attached message (type 000D) is a storage whose
    // size field is 0xFFFFFFFF, so neither can be compared with a stream length.
    if (type != 0x001E && type != 0x0102) continue;
    char name[32];
    std::snprintf(name, sizeof name, "__substg1.0_%08X", tag);
    // The comparison adds 1 for an 8-bit string: "SMTP" has a 4-byte stream and a size field of 5.
    // Binary data counts its bytes alone.
    EXPECT_EQ(static_cast<uint32_t>(v), ReadStream(st, name).size() + (type == 0x001E)) << name;
  }
  return p;
}

// Builds the chain from the outside in: Nested(2) is "Level 2" with one attachment, the message
// "Level 1", which has none. The number therefore falls as the depth grows.
std::shared_ptr<pst::Message> Nested(int levels) {
  auto m = std::make_shared<pst::Message>();
  m->subject = "Level " + std::to_string(levels);
  m->body = "level body " + std::to_string(levels);
  if (levels > 1) m->attachments.push_back({"", "", "", Nested(levels - 1)});
  return m;
}

class MsgFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("msgw");
    pst::Store s;
    pst::Folder inbox;
    inbox.name = "Inbox";
    pst::Message m;
    m.subject = "Grüße zum Quartal";
    m.sender_name = "Bob Baker";
    m.sender_email = "bob@example.com";
    m.display_to = "Ann Archer; Carl";
    m.display_cc = "Dora";
    // The recipients come from these lines in order: Ann is 0, Carl 1 and Dora 2. The tests below
    // rely on that numbering and on Dora being a Cc recipient.
    m.transport_headers = "To: Ann Archer <ann@example.com>, carl@example.com\r\nCc: Dora <dora@example.com>\r\n";
    m.body = "Quarterly figures for Köln\r\nSecond line";
    m.html = "<p>Quarterly <b>figures</b></p>";
    m.delivery_time = pst::FileTimeOfUnix(1136456430);
    m.modification_time = pst::FileTimeOfUnix(1136456500);
    // The two names differ in the case of their extension, so the expected ".txt" shows that the
    // long name was preferred when the extension was taken.
    m.attachments.push_back({"NOTES.TXT", "meeting notes.txt", std::string(5000, 'n') + "end", nullptr});
    auto inner = std::make_shared<pst::Message>();
    inner->subject = "Forwarded note";
    inner->sender_name = "Eve";
    inner->sender_email = "eve@example.com";
    inner->body = "inner words";
    inner->attachments.push_back({"", "deep.txt", "deep data", nullptr});
    m.attachments.push_back({"", "Forwarded note.msg", "", inner});
    // Must stay the third attachment: the nesting test enters it by its number, 00000002.
    m.attachments.push_back({"", "", "", Nested(2)});
    inbox.messages.push_back(m);
    s.folders = {inbox};
    ASSERT_TRUE(pst::WritePstFile(s, dir_ + "/mail.pst"));
    ASSERT_EQ(MsgStore::OpenFile(dir_ + "/mail.pst", &store_), S_OK);
    std::unique_ptr<Folder> top, folder;
    ASSERT_EQ(store_->OpenFolder(store_->ipm_subtree(), &top), S_OK);
    std::vector<FolderRow> folders;
    ASSERT_EQ(top->GetHierarchyTable(&folders), S_OK);
    ASSERT_EQ(folders.size(), 1u) << store_->damage_text();
    ASSERT_EQ(store_->OpenFolder(folders.at(0).entry_id, &folder), S_OK);
    std::vector<ContentsRow> rows;
    ASSERT_EQ(folder->GetContentsTable(&rows), S_OK);
    ASSERT_EQ(rows.size(), 1u) << store_->damage_text();
    ASSERT_EQ(store_->OpenMessage(rows.at(0).entry_id, &message_), S_OK);
    path_ = dir_ + "/out.msg";
    // The tests compare against this file, so it is written with the default depth and must
    // succeed before any of them runs.
    ASSERT_EQ(WriteMsgFile(*message_, kOptions, path_), S_OK);
  }

  std::string dir_, path_;
  std::shared_ptr<MsgStore> store_;
  std::unique_ptr<Message> message_;
};

TEST_F(MsgFileWriterTest, TheMessageItsRecipientsAndAttachmentsAreLaidOutAsOutlookKeepsThem) {
  ole::Storage root;
  ASSERT_EQ(ole::Storage::OpenFile(path_, &root), ole::Status::kOk);
  // The first three fields of a class identifier are stored little-endian, so 00020D0B appears as
  // 0B 0D 02 00; the last eight bytes keep their written order.
  EXPECT_EQ(root.Stat().clsid, (std::array<uint8_t, 16>{{0x0B, 0x0D, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));

  // Texts as 8-bit strings in the code page, without a terminator.
  struct {
    std::string stream, bytes;
  } texts[] = {
      {"__substg1.0_001A001E", "IPM.Note"},
      {"__substg1.0_0037001E", "Gr\xFC\xDF" "e zum Quartal"},
      {"__substg1.0_0C1A001E", "Bob Baker"},
      {"__substg1.0_0C1F001E", "bob@example.com"},
      {"__substg1.0_0C1E001E", "SMTP"},
      {"__substg1.0_0E04001E", "Ann Archer; Carl"},
      {"__substg1.0_0E03001E", "Dora"},
      {"__substg1.0_1000001E", "Quarterly figures for K\xF6ln\r\nSecond line"},
      {"__substg1.0_1013001E", "<p>Quarterly <b>figures</b></p>"},
      {"__substg1.0_007D001E", message_->transport_headers},
      {"__recip_version1.0_#00000000/__substg1.0_3001001E", "Ann Archer"},
      {"__recip_version1.0_#00000000/__substg1.0_3003001E", "ann@example.com"},
      {"__recip_version1.0_#00000002/__substg1.0_3001001E", "Dora"},
      {"__attach_version1.0_#00000000/__substg1.0_3704001E", "NOTES.TXT"},
      {"__attach_version1.0_#00000000/__substg1.0_3707001E", "meeting notes.txt"},
      {"__attach_version1.0_#00000000/__substg1.0_3703001E", ".txt"},
      {"__attach_version1.0_#00000000/__substg1.0_37010102", std::string(5000, 'n') + "end"},
      {"__attach_version1.0_#00000001/__substg1.0_3701000D/__substg1.0_0037001E", "Forwarded note"},
      {"__attach_version1.0_#00000001/__substg1.0_3701000D/__substg1.0_1000001E", "inner words"},
      {"__attach_version1.0_#00000001/__substg1.0_3701000D/__attach_version1.0_#00000000/__substg1.0_37010102",
       "deep data"},
      {"__nameid_version1.0/__substg1.0_00020102", ""},
      {"__nameid_version1.0/__substg1.0_00030102", ""},
      {"__nameid_version1.0/__substg1.0_00040102", ""},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.stream);
    ole::Storage st = root;
    std::string rest = t.stream;
    // Each round opens the storage named before the first slash, and the loop step then erases
    // that name with its slash. What remains once no slash is left is the stream's name, read from
    // the last storage opened.
    for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
      ole::Storage next;
      ASSERT_EQ(st.OpenStorage(rest.substr(0, slash), &next), ole::Status::kOk);
      st = next;
    }
    EXPECT_EQ(ReadStream(st, rest), t.bytes);
  }

  // The top-level header counts the recipients (taken from the headers) and
  // attachments; the fixed values sit in their entries.
  const Properties top = ReadProperties(root, 32);
  // Offsets 8 and 12 hold the next recipient and attachment ids, 16 and 20 the counts. Numbering
  // starts at 0 without gaps, so with three of each the next id equals the count.
  EXPECT_EQ(Le32(top.header, 8), 3u);
  EXPECT_EQ(Le32(top.header, 12), 3u);
  EXPECT_EQ(Le32(top.header, 16), 3u);
  EXPECT_EQ(Le32(top.header, 20), 3u);
  EXPECT_EQ(top.values.at(0x0E060040), pst::FileTimeOfUnix(1136456430));
  EXPECT_EQ(top.values.at(0x30080040), pst::FileTimeOfUnix(1136456500));
  EXPECT_EQ(top.values.at(0x3FFD0003), 1252u);
  EXPECT_EQ(top.values.at(0x0E1B000B), 1u);

  ole::Storage recipient, attachment, embedded;
  ASSERT_EQ(root.OpenStorage(std::string("__recip_version1.0_#00000002"), &recipient), ole::Status::kOk);
  EXPECT_EQ(ReadProperties(recipient, 8).values.at(0x0C150003), static_cast<uint64_t>(MAPI_CC));
  ASSERT_EQ(root.OpenStorage(std::string("__attach_version1.0_#00000001"), &attachment), ole::Status::kOk);
  const Properties a = ReadProperties(attachment, 8);
  EXPECT_EQ(a.values.at(0x37050003), static_cast<uint64_t>(ATTACH_EMBEDDED_MSG));
  EXPECT_EQ(static_cast<uint32_t>(a.values.at(0x3701000D)), 0xFFFFFFFFu);
  ASSERT_EQ(attachment.OpenStorage(std::string("__substg1.0_3701000D"), &embedded), ole::Status::kOk);
  const Properties inner = ReadProperties(embedded, 24);
  // The attached message counts its own attachment, deep.txt, not the three of the message around
  // it.
  EXPECT_EQ(Le32(inner.header, 20), 1u);
  ole::Storage none;
  // The named-property map belongs to the root alone; an attached message's storage must not
  // repeat it.
  EXPECT_EQ(embedded.OpenStorage(std::string("__nameid_version1.0"), &none), ole::Status::kNotFound);
}

TEST_F(MsgFileWriterTest, AttachedMessagesGoAsDeepAsAllowed) {
  for (int max_depth : {0, 1, 2, 3}) {
    SCOPED_TRACE(max_depth);
    MsgFileOptions o = kOptions;
    o.max_depth = max_depth;
    const std::string path = dir_ + "/deep.msg";
    ASSERT_EQ(WriteMsgFile(*message_, o, path), S_OK);
    ole::Storage st;
    ASSERT_EQ(ole::Storage::OpenFile(path, &st), ole::Status::kOk);
    // The third attachment holds two levels of messages.
    int levels = 0;
    // Starts at the third attachment of the root and then follows the first attachment of each
    // message found. With max_depth 1 it enters "Level 2", finds that message's attachment without
    // a message storage and stops at levels = 1.
    for (std::string attach = "__attach_version1.0_#00000002";; attach = "__attach_version1.0_#00000000") {
      ole::Storage a, m;
      if (st.OpenStorage(attach, &a) != ole::Status::kOk) break;  // the innermost has no attachment
      if (a.OpenStorage(std::string("__substg1.0_3701000D"), &m) != ole::Status::kOk) {
        EXPECT_EQ(ReadStream(a, "__substg1.0_37010102"), "<none>") << "no contents below the last level";
        break;
      }
      ++levels;
      // levels has already been raised here, so the first message reached is "Level 2" (3 - 1) and
      // the second "Level 1" (3 - 2).
      EXPECT_EQ(ReadStream(m, "__substg1.0_0037001E"), "Level " + std::to_string(3 - levels));
      st = m;
    }
    // The fixture has just two levels here, so a limit of 3 gives the same result as 2.
    EXPECT_EQ(levels, std::min(max_depth, 2));
  }
}

TEST_F(MsgFileWriterTest, OutsideReadersReadTheFile) {
  // olefile, strict about the compound file, sees what our reader sees.
  auto streams = test::OlefileStreams(path_, true);
  // An empty result means that the reader is absent, which skips the rest of this test, the
  // converter part included; a reader that ran but rejected the file shows up as the marker key
  // checked next.
  if (streams.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  ASSERT_EQ(streams.count("<olefile failed>"), 0u);
  EXPECT_EQ(streams["__substg1.0_0037001E"], "Gr\xFC\xDF" "e zum Quartal");
  EXPECT_EQ(test::OlefileClassId(path_), "00020D0B-0000-0000-C000-000000000046");

  // An Outlook-message converter makes a mail of it.
  if (access("/usr/bin/msgconvert", X_OK) != 0) GTEST_SKIP() << "msgconvert (libemail-outlook-message-perl) is not installed";
  const std::string eml = dir_ + "/out.eml";
  ASSERT_EQ(std::system(("/usr/bin/msgconvert --outfile " + eml + " " + path_ + " >/dev/null 2>&1").c_str()), 0);
  const std::string text = test::ReadFile(eml);
  // Texts from the outer message, the forwarded one and the innermost "Level 1" are looked for, so
  // a converter that lost the nested storages would fail here.
  for (const char* part : {"Subject: Gr\xFC\xDF" "e zum Quartal", "From: Bob Baker <bob@example.com>",
                           "To: Ann Archer <ann@example.com>", "charset=CP1252", "Quarterly figures for K\xF6ln",
                           "filename=\"meeting notes.txt\"", "Subject: Forwarded note", "inner words",
                           "Subject: Level 1"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(MsgFileWriterTest, FailuresAreResults) {
  // Default options carry an empty conversion function, which is refused before any output is
  // produced.
  EXPECT_EQ(WriteMsgFile(*message_, MsgFileOptions{}, dir_ + "/x.msg"), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(WriteMsgFile(*message_, kOptions, dir_ + "/no/such/folder/x.msg"), MAPI_E_DISK_ERROR);
  // Over a file the caller made: written, its mode kept.
  test::WriteFile(dir_ + "/given.msg", std::string(200000, 'z'));
  ASSERT_EQ(chmod((dir_ + "/given.msg").c_str(), 0600), 0);
  ASSERT_EQ(WriteMsgFile(*message_, kOptions, dir_ + "/given.msg"), S_OK);
  // Equal bytes show both that none of the 200000 old ones remain and that writing the same
  // message twice gives the same file; a value that changed from run to run would break this.
  EXPECT_EQ(test::ReadFile(dir_ + "/given.msg"), test::ReadFile(path_));
}

}  // namespace
}  // namespace kelm::plat::mapi
