// Outlook mail in a .pst file (written from the format's layout) indexed
// through the real mail-store library and the MAPI layer: CREATE lists and
// indexes every message and attachment under the system's names, the words
// are found (those of an HTML-only message too), a found message opens with
// its rendered header lines, an attached message is read as an Outlook
// message file, UPDATE after a message is added reads exactly that one, and a
// damaged file gives what can be read with one report of the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/mapi/mapi.h"
#include "platform/win/message_box.h"
#include "platform/win/module_loader.h"
#include "tests/e2e/host_document.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/file_caps.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace pst = kelm::test::pst;
namespace plat = kelm::plat;

pst::Message Note(int n) {
  pst::Message m;
  m.subject = "Note " + std::to_string(n);
  m.sender_name = "Bob Baker";
  m.sender_email = "bob@example.com";
  m.display_to = "Ann Archer";
  m.transport_headers = "To: Ann Archer <ann@example.com>\r\n";
  m.body = "Body carries uniq" + std::to_string(n) + " and harbour\r\n";
  m.delivery_time = pst::FileTimeOfUnix(1136456430 + n * 3600);
  return m;
}

// Three folders (one with non-ASCII letters), 100 messages, deleted items.
pst::Store Store(int extra) {
  pst::Store s;
  pst::Folder inbox, umlaut, projects, deleted;
  inbox.name = "Inbox";
  umlaut.name = "Größe Ordner";
  projects.name = "Projects";
  deleted.name = "Deleted Items";
  deleted.role = pst::FolderRole::kDeletedItems;
  for (int n = 0; n < 100; ++n) (n < 40 ? inbox : n < 70 ? umlaut : projects).messages.push_back(Note(n));
  inbox.messages[3].body.reset();
  inbox.messages[3].html = "<p>Body carries <b>uniq3</b> and harbour and htmlonlyword</p>";
  inbox.messages[5].attachments.push_back({"NOTES.TXT", "notes.txt", "wombat soundings at dawn\r\n", nullptr});
  auto inner = std::make_shared<pst::Message>(Note(500));
  inner->body = "gannet tides inside\r\n";
  inbox.messages[6].attachments.push_back({"", "", "", inner});
  for (int n = 0; n < extra; ++n) projects.messages.push_back(Note(900 + n));
  deleted.messages.push_back(Note(800));
  deleted.messages[0].body = "deletedword\r\n";
  umlaut.folders.push_back(projects);
  s.folders = {inbox, umlaut, deleted};
  return s;
}

class PstStore : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostSession::SetUp());
    dir_ = kelm::test::MakeTempDir("pstindex");
    file_ = kelm::test::MakeTempDir("pststore") + "/mail.pst";
    ASSERT_TRUE(pst::WritePstFile(Store(0), file_));
    ASSERT_EQ(plat::mapi::WriteProfile("Outlook", {file_}, true), 0);
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII MSG\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM MAPI]\r\nAttachments=1\r\nFolders=*\r\n");
    const std::string modules = kelm::test::MakeTempDir("mod");
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libKELMU632.so", modules + "/libKELMU632.so");
    plat::SetModuleFolder(modules);
    old_box_ = plat::SetMessageBoxHook([this](plat::HWND, const char* t, const char*, unsigned) {
      boxes_.push_back(t ? t : "");
      return plat::IDOK;
    });
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    HostSession::TearDown();
    plat::SetModuleFolder("");
    plat::SetMessageBoxHook(old_box_);
  }

  void Run(const char* command) {
    Close_Find(err_);
    Close_Database(err_);
    messages_.got.clear();
    ZUD_Function(command, err_);
    lines_.clear();
    for (const std::string& m : messages_.got)
      if (!m.empty() && m[0] == 'M') lines_.push_back(Text(m.c_str() + 1, 255));
    ASSERT_EQ(Text(err_), "") << All();
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::vector<std::string> Found(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    std::vector<std::string> names;
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      TDocumentSummary s;
      Get_Document_Record(n, &s, err_);
      names.push_back(Text(s.location, sizeof s.location));
    }
    return names;
  }

  // The lines of found document n.
  std::vector<std::string> Lines(int n) { return kelm::e2e::Document_Lines(n, err_); }

  std::string All() const { return kelm::e2e::Joined(lines_); }
  int Count(const std::string& line) const { return kelm::e2e::Count_Of(lines_, line); }

  std::string dir_, file_;
  std::vector<std::string> lines_, boxes_;
  plat::MessageBoxHook old_box_;
};

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(PstStore, CreateIndexesTheStoreAndFoundMessagesOpenWithTheirHeaderLines) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  EXPECT_EQ(Found("harbour").size(), 100u) << All();
  EXPECT_TRUE(Found("deletedword").empty());
  const auto one = Found("uniq0");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], "Mapi: Inbox - Note 0");
  ASSERT_EQ(Found("uniq45").size(), 1u);
  EXPECT_EQ(Found("uniq45")[0], "Mapi: Gr\xF6\xDF" "e Ordner - Note 45");
  EXPECT_EQ(Found("uniq75")[0], "Mapi: Gr\xF6\xDF" "e Ordner\\Projects - Note 75");

  ASSERT_EQ(Found("uniq0").size(), 1u);
  const auto lines = Lines(1);
  EXPECT_TRUE(Has(lines, "From: Bob Baker <bob@example.com>")) << Text(err_);
  EXPECT_TRUE(Has(lines, "Date: Jan 05, 2006,  10:20:30 AM"));
  EXPECT_TRUE(Has(lines, "To: Ann Archer <ann@example.com>"));
  EXPECT_TRUE(Has(lines, "Subject: Note 0"));
  EXPECT_TRUE(Has(lines, "\x06uniq0\x02"));

  // The HTML-only message is found by the words of its HTML.
  ASSERT_EQ(Found("htmlonlyword").size(), 1u);
  EXPECT_TRUE(Has(Lines(1), "htmlonlyword"));
  // Attachments are documents of their own; an attached message is an
  // Outlook message file, read with its header lines by the message reader.
  const auto wombat = Found("wombat");
  ASSERT_EQ(wombat.size(), 1u);
  EXPECT_EQ(wombat[0], "Mapi: Inbox - Note 5 (NOTES.TXT)");
  const auto gannet = Found("gannet");
  ASSERT_EQ(gannet.size(), 1u) << All();
  EXPECT_EQ(gannet[0], "Mapi: Inbox - Note 6 (Attachment)");
  const auto inner = Lines(1);
  EXPECT_TRUE(Has(inner, "gannet"));
  EXPECT_TRUE(Has(inner, "From: Bob Baker")) << kelm::e2e::Joined(inner);
  EXPECT_TRUE(Has(inner, "Subject: Note 500"));
  EXPECT_EQ(Count("Message    \tMapi: Inbox - Note 6 (Attachment)\tReading"), 1) << All();
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
}

TEST_F(PstStore, UpdateReadsExactlyTheMessageAdded) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  ASSERT_TRUE(pst::WritePstFile(Store(1), file_));
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE"));
  EXPECT_EQ(Found("uniq900").size(), 1u);
  EXPECT_EQ(Found("harbour").size(), 101u);
  int read = 0;
  for (const std::string& l : lines_) read += l.find("\tReading") != std::string::npos;
  EXPECT_EQ(read, 1) << All();
}

// A message whose attachment's block is damaged keeps its body where that
// lies in a sound subnode of its own (a body too long for the message's
// heap), as readpst reads it; only the attachment is lost, and said.
TEST_F(PstStore, DamagedSubnodesKeepTheBodyInASoundOne) {
  pst::Store s = Store(0);
  pst::Message& m = s.folders[0].messages[9];
  m.body = "Body carries uniq9 and harbour, then at length:";
  for (int i = 0; i < 60; ++i) m.body = *m.body + " tidewater" + std::to_string(i);
  // Over one block: its data is an XBLOCK and the blocks it lists.
  m.attachments.push_back({"LOG.TXT", "log.txt", "bilbylogword " + std::string(20000, 'q') + "\r\n", nullptr});
  pst::Layout layout;
  std::string bytes = pst::WritePst(s, &layout);
  // The attachment's XBLOCK (the file's only one) claims more entries than
  // it holds.
  int xblocks = 0;
  for (uint64_t at : layout.data_blocks)
    if (bytes[at] == '\x01' && bytes[at + 1] == '\x01') {
      bytes.replace(at + 2, 2, "\xFF\x7F");
      ++xblocks;
    }
  ASSERT_EQ(xblocks, 1);
  kelm::test::WriteFile(file_, bytes);
  // readpst reads the body of the damaged copy.
  const std::string out = kelm::test::MakeTempDir("readpst");
  ASSERT_EQ(std::system(("readpst -q -e -o '" + out + "' '" + file_ + "' > /dev/null 2>&1").c_str()), 0);
  bool readpst_has = false;
  for (const auto& e : fs::recursive_directory_iterator(out))
    readpst_has |= e.is_regular_file() && kelm::test::ReadFile(e.path().string()).find("tidewater59") != std::string::npos;
  fs::remove_all(out);
  ASSERT_TRUE(readpst_has);
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  EXPECT_EQ(Found("harbour").size(), 100u) << All();
  ASSERT_EQ(Found("tidewater59").size(), 1u) << All();
  EXPECT_EQ(Found("tidewater59")[0], "Mapi: Inbox - Note 9");
  EXPECT_TRUE(Found("bilbylogword").empty());
  EXPECT_EQ(boxes_.size(), 1u) << All();
}

TEST_F(PstStore, ADamagedFileGivesWhatCanBeReadAndOneReport) {
  pst::Layout layout;
  std::string bytes = pst::WritePst(Store(0), &layout);
  const size_t pos = bytes.rfind(std::string("N\0o\0t\0e\0 \0" "1\0" "2\0", 14));
  ASSERT_NE(pos, std::string::npos);
  uint64_t block = 0;
  for (uint64_t at : layout.data_blocks)
    if (at <= pos && at > block) block = at;
  bytes.replace(block, 40, std::string(40, '\x33'));
  kelm::test::WriteFile(file_, bytes);
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  EXPECT_EQ(Found("harbour").size(), 99u);
  EXPECT_TRUE(Found("uniq12").empty());
  ASSERT_EQ(boxes_.size(), 1u) << All();
  EXPECT_NE(boxes_[0].find("1 item(s) of the store"), std::string::npos) << boxes_[0];

  // Garbage in place of the file: the store's numbered error, once, and a
  // run that says it indexed nothing.
  kelm::test::WriteFile(file_, std::string(5000, '\x21'));
  boxes_.clear();
  Close_Find(err_);
  Close_Database(err_);
  ZUD_Function("CREATE", err_);
  EXPECT_NE(Text(err_).find("Nothing could be indexed"), std::string::npos) << Text(err_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("cannot be read (80040600)"), std::string::npos) << boxes_[0];
}

// A store whose messages lie in its top folder, beside an empty Inbox, as
// some programs that write .pst files leave them: an index of that mail
// alone holds them, named under the store's name.
TEST_F(PstStore, MessagesOfTheTopFolderAreIndexed) {
  pst::Store s;
  pst::Folder inbox;
  inbox.name = "Inbox";
  s.folders = {inbox};
  for (int n = 0; n < 7; ++n) s.messages.push_back(Note(n));
  ASSERT_TRUE(pst::WritePstFile(s, file_));
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII MSG\r\n");
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  EXPECT_EQ(Found("harbour").size(), 7u) << All();
  const auto one = Found("uniq4");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], "Mapi: Personal Folders - Note 4");
  EXPECT_TRUE(Has(Lines(1), "Subject: Note 4"));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
}

// Messages that appear in the top folder of a store already indexed: the
// next UPDATE reads them and nothing else.
TEST_F(PstStore, UpdateReadsOnlyTheTopFoldersNewMessages) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  pst::Store s = Store(0);
  s.messages = {Note(950), Note(951)};
  ASSERT_TRUE(pst::WritePstFile(s, file_));
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE"));
  EXPECT_EQ(Found("harbour").size(), 102u);
  ASSERT_EQ(Found("uniq951").size(), 1u);
  EXPECT_EQ(Found("uniq951")[0], "Mapi: Personal Folders - Note 951");
  int read = 0;
  for (const std::string& l : lines_) read += l.find("\tReading") != std::string::npos;
  EXPECT_EQ(read, 2) << All();
}

// An index of mail alone whose store cannot be opened: the mail library
// passes over the system, and the run ends with the scan's line, not as
// though the mail were indexed.
TEST_F(PstStore, MailThatCannotBeOpenedIsNotAnUpToDateIndex) {
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII MSG\r\n");
  kelm::test::WriteFile(file_, std::string(5000, '\x21'));
  messages_.got.clear();
  ZUD_Function("CREATE", err_);
  EXPECT_NE(Text(err_).find("Nothing could be indexed - E-Mail: no mail folder could be opened"), std::string::npos)
      << Text(err_);
  const std::vector<std::string> report = messages_.Report();
  EXPECT_NE(std::find(report.begin(), report.end(), "1 mail configuration without a folder that could be opened"),
            report.end());
  // Once the store reads again, so does the index.
  ASSERT_TRUE(pst::WritePstFile(Store(0), file_));
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  EXPECT_EQ(Found("harbour").size(), 100u);
}

// A store whose only mail folder is the wastebasket opens and holds nothing
// the system indexes: the run says so and ends well with an empty index, and
// once a folder holds mail again it is indexed.
TEST_F(PstStore, AStoreOfTheWastebasketAloneHoldsNoMailToIndex) {
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII MSG\r\n");
  pst::Store only_deleted;
  pst::Folder deleted;
  deleted.name = "Deleted Items";
  deleted.role = pst::FolderRole::kDeletedItems;
  deleted.messages = {Note(800), Note(801)};
  only_deleted.folders = {deleted};
  ASSERT_TRUE(pst::WritePstFile(only_deleted, file_));
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  const std::vector<std::string> report = messages_.Report();
  EXPECT_NE(std::find(report.begin(), report.end(), "E-Mail store holds no mail to index: " + file_), report.end())
      << All();
  for (const std::string& line : report) EXPECT_EQ(line.find("no mail folder could be opened"), std::string::npos) << line;
  EXPECT_TRUE(Found("harbour").empty());
  ASSERT_TRUE(pst::WritePstFile(Store(0), file_));
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE"));
  EXPECT_EQ(Found("harbour").size(), 100u);
}

// A store that cannot be read is not a store emptied: UPDATE keeps its
// messages as indexed. With nothing else read the run ends in the error of a
// run that indexed nothing; a damaged store that still lists the rest updates
// those and keeps the message it could not read.
TEST_F(PstStore, UpdateKeepsTheMessagesOfAStoreItCannotRead) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  ASSERT_EQ(Found("harbour").size(), 100u);
  const std::string sound = kelm::test::ReadFile(file_);
  pst::Layout layout;
  std::string damaged = pst::WritePst(Store(0), &layout);
  const size_t pos = damaged.rfind(std::string("N\0o\0t\0e\0 \0" "1\0" "2\0", 14));
  ASSERT_NE(pos, std::string::npos);
  uint64_t block = 0;
  for (uint64_t at : layout.data_blocks)
    if (at <= pos && at > block) block = at;
  damaged.replace(block, 40, std::string(40, '\x33'));
  struct Case {
    const char* what;
    std::function<void()> harm;
    bool fails;  // nothing could be read: the run ends in error
  };
  const Case cases[] = {
      {"the store file is gone", [&] { std::filesystem::remove(file_); }, true},
      {"a text file in its place", [&] { kelm::test::WriteFile(file_, std::string(5000, '!')); }, true},
      {"a folder in its place", [&] { std::filesystem::remove(file_), std::filesystem::create_directory(file_); }, true},
      {"the store file may not be read", [&] { std::filesystem::permissions(file_, std::filesystem::perms::none); }, true},
      {"a damaged store that lists the rest", [&] { kelm::test::WriteFile(file_, damaged); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    Close_Find(err_);
    Close_Database(err_);
    messages_.got.clear();
    {
      const kelm::test::WithoutFileCapabilities as_a_user;
      ZUD_Function("UPDATE", err_);
    }
    if (c.fails) EXPECT_NE(Text(err_).find("Nothing could be indexed"), std::string::npos) << Text(err_);
    else EXPECT_EQ(Text(err_), "");
    std::filesystem::remove_all(file_);
    kelm::test::WriteFile(file_, sound);
    err_[0] = 0;
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
    EXPECT_EQ(Found("harbour").size(), 100u);
    EXPECT_EQ(Found("uniq12").size(), 1u);
  }
  // Sound again, the store updates as before.
  ASSERT_TRUE(pst::WritePstFile(Store(0), file_));
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE"));
  EXPECT_EQ(Found("harbour").size(), 100u);
}

}  // namespace
