#include "mailstore/systems/mapi_mail_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "mailstore/civil_time.h"
#include "mailstore/entry_id_text.h"
#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/config/mail_ini.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/config/mail_store.h"
#include "mailstore/test_support/system_walk.h"
#include "platform/mapi/mapi.h"
#include "platform/ole/compound_file.h"
#include "platform/registry/worker_count.h"
#include "platform/win/message_box.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

namespace pst = kelm::test::pst;
namespace mapi = kelm::plat::mapi;
using test::ListFolder;
using test::ReadAllCodes;

TEST(ShortenFolderName, Cases) {
  const std::string seg(24, 'a');  // 4 x (24 + 1) - 1 = 99 characters
  const std::string hundred = seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\b";
  ASSERT_EQ(hundred.size(), 101u);
  // (101 - 60) div 4 = 10 characters go in front of each backslash.
  const std::string cut(14, 'a');
  EXPECT_EQ(ShortenFolderName(hundred), cut + "\\" + cut + "\\" + cut + "\\" + cut + "\\b");
  EXPECT_EQ(ShortenFolderName("Inbox\\Sub"), "Inbox\\Sub");
  EXPECT_EQ(ShortenFolderName(std::string(70, 'x')), std::string(70, 'x'));
  // A removal that would start before the first character is not made.
  const std::string early = "ab\\" + std::string(70, 'c');
  EXPECT_EQ(ShortenFolderName(early), early);
}

TEST(IsPublicStore, Names) {
  EXPECT_TRUE(IsPublicStore("", "Public Folders"));
  EXPECT_TRUE(IsPublicStore("", "team shared mail"));
  EXPECT_FALSE(IsPublicStore("", "Personal Folders"));
  EXPECT_FALSE(IsPublicStore("", "Public"));  // needs the blank after it
}

// A store like the one a user keeps: three folders (one with non-ASCII
// letters, one below it), deleted items and a calendar, attachments and an
// attached message.
pst::Store MailStore(const std::string& name) {
  pst::Store s;
  s.display_name = name;
  pst::Folder inbox;
  inbox.name = "Inbox";
  for (int i = 0; i < 3; ++i) {
    pst::Message m;
    m.subject = "Report " + std::to_string(i);
    m.sender_name = "Bob Baker";
    m.sender_email = "bob@example.com";
    m.display_to = "Ann Archer";
    m.transport_headers = "To: Ann Archer <ann@example.com>, carl@example.com\r\nCc: Dora <dora@example.com>\r\n";
    m.body = "Quarterly figures " + std::to_string(i) + "\r\nSecond line";
    m.delivery_time = pst::FileTimeOfUnix(1136456430);  // 2006-01-05 10:20:30 UTC
    inbox.messages.push_back(m);
  }
  inbox.messages[1].attachments.push_back({"NOTES.TXT", "meeting notes.txt", "notes text", nullptr});
  // Its recipient table names more than its headers.
  inbox.messages[1].recipients = {{"Ann Archer", "ann@example.com", 1},
                                  {"Carl", "carl@example.com", 1},
                                  {"Dora", "dora@example.com", 2},
                                  {"Fay Fox", "fay@example.com", 3}};
  auto inner = std::make_shared<pst::Message>();
  inner->subject = "Forwarded nöte";
  inner->sender_name = "Eve";
  inner->sender_email = "eve@example.com";
  inner->body = "inner words";
  inbox.messages[1].attachments.push_back({"", "", "", inner});
  inbox.messages[2].body.reset();
  inbox.messages[2].html = "<p>Only <b>HTML</b> words</p>";
  inbox.messages[2].modification_time = pst::FileTimeOfUnix(1136456500);
  inbox.messages[2].delivery_time = 0;
  pst::Folder umlaut;
  umlaut.name = "Größe";
  umlaut.messages.push_back(pst::Message{});
  umlaut.messages[0].subject = "Grüße";
  umlaut.messages[0].body = "gruss";
  pst::Folder sub;
  sub.name = "Projects";
  umlaut.folders.push_back(sub);
  pst::Folder deleted;
  deleted.name = "Deleted Items";
  deleted.role = pst::FolderRole::kDeletedItems;
  pst::Folder sent;
  sent.name = "Sent Items";
  sent.role = pst::FolderRole::kSentItems;
  pst::Folder calendar;
  calendar.name = "Calendar";
  calendar.container_class = "IPF.Appointment";
  s.folders = {inbox, umlaut, deleted, sent, calendar};
  return s;
}

class MapiSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("mapi");
    path_ = dir_ + "/ann.pst";
    ASSERT_TRUE(pst::WritePstFile(MailStore("Personal Folders"), path_));
    ASSERT_EQ(mapi::WriteProfile("Outlook", {path_}, true), 0);
    old_box_ = plat::SetMessageBoxHook([this](plat::HWND, const char* text, const char*, unsigned) {
      boxes_.push_back(text ? text : "");
      return plat::IDOK;
    });
  }
  void TearDown() override { plat::SetMessageBoxHook(old_box_); }

  std::unique_ptr<TMailSystem> LoggedOn(TMailSystemKind kind, const std::string& dir = "") {
    auto s = NewMapiMailSystem(kind);
    TMailSettings settings;
    settings.Dir = dir;
    EXPECT_TRUE(s->Logon(settings));
    return s;
  }

  std::string dir_, path_;
  std::vector<std::string> boxes_;
  plat::MessageBoxHook old_box_;
};

TEST_F(MapiSystemTest, FoldersLeaveOutDeletedSentAndCalendar) {
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetFolder(0)->Name, "Inbox");
  EXPECT_EQ(list->GetFolder(1)->Name, "Gr\xF6\xDF" "e");
  EXPECT_EQ(list->GetFolder(2)->Name, "Gr\xF6\xDF" "e\\Projects");
  std::string id;
  EXPECT_TRUE(TextToEntryId(list->GetFolder(0)->Path, &id));
  EXPECT_EQ(id.size(), 24u);
  EXPECT_TRUE(boxes_.empty());
}

// The mail configuration shows the profile of the shared session.
TEST_F(MapiSystemTest, TheSessionTellsItsProfile) {
  EXPECT_EQ(MapiSessionProfile(), std::nullopt);
  {
    auto s = LoggedOn(kMapi);
    EXPECT_EQ(MapiSessionProfile(), std::optional<std::string>("Outlook"));
  }
  EXPECT_EQ(MapiSessionProfile(), std::nullopt) << "gone with the last logoff";
}

TEST_F(MapiSystemTest, ListingPutsAttachmentsAfterTheirMessage) {
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].DocName.substr(0, 22), "Mapi: Inbox - Report 0");
  EXPECT_EQ(items[0].DocName.size(), kDocNameLength);
  EXPECT_EQ(items[0].Date, static_cast<int32_t>(DosDateOfCivil(1136456430)));
  EXPECT_FALSE(items[0].IsAttachment);
  EXPECT_EQ(items[2].DocName.substr(0, 36), "Mapi: Inbox - Report 1 (NOTES.TXT)  ");
  EXPECT_TRUE(items[2].IsAttachment);
  EXPECT_EQ(ExtractMailDocKey(items[2].DocName), ExtractMailDocKey(items[1].DocName) + "-0");
  EXPECT_EQ(items[3].DocName.substr(0, 35), "Mapi: Inbox - Report 1 (Attachment)");
  EXPECT_EQ(ExtractMailDocKey(items[3].DocName), ExtractMailDocKey(items[1].DocName) + "-1");
  EXPECT_EQ(items[4].Date, 1);  // no delivery time in the row
  // Without attachments, messages only.
  EXPECT_EQ(ListFolder(*s, list->GetFolder(0)->Path, "Inbox", false).size(), 3u);
  // The public system sees no private store.
  auto pub = NewMapiMailSystem(kPublicMapi);
  TMailSettings settings;
  settings.Dir = "PUBLIC";
  EXPECT_FALSE(pub->Logon(settings));
  EXPECT_TRUE(pub->LoggedOn);
  EXPECT_EQ(pub->GetFolderList()->Count(), 0);
}

TEST_F(MapiSystemTest, RenderedTextHasTheHeaderLines) {
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
  int32_t size = -7, date = 0;
  ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
  EXPECT_EQ(date, items[0].Date);
  EXPECT_GT(size, 0);
  const std::string expected = std::string("From: Bob Baker <bob@example.com>\x0E") +
                               "To: Ann Archer <ann@example.com>;  carl@example.com <carl@example.com>\x0E" +
                               "CC: Dora <dora@example.com>\x0E" + "Subject: Report 0\x0E" +
                               "Date: Jan 05, 2006,  10:20:30 AM\x0E\x0E" +
                               "Quarterly figures 0" + std::string(1, '\0') + "\rSecond line\x1A";
  EXPECT_EQ(ReadAllCodes(*s), expected);
  s->CloseMessage();
  EXPECT_EQ(ReadAllCodes(*s), "\x1A");

  // Recipients from the message's recipient table, each kind on its line.
  ASSERT_TRUE(s->OpenMessage(items[1].DocName, size, date));
  const std::string table = ReadAllCodes(*s);
  EXPECT_NE(table.find("\x0ETo: Ann Archer <ann@example.com>;  Carl <carl@example.com>\x0E"
                       "CC: Dora <dora@example.com>\x0E"
                       "Subject: Report 1\x0E"
                       "BCC: Fay Fox <fay@example.com>\x0E"),
            std::string::npos)
      << table;
  s->CloseMessage();

  // A message kept as HTML only is read with the text of its HTML; its date
  // falls back to the last change.
  ASSERT_TRUE(s->OpenMessage(items[4].DocName, size, date));
  EXPECT_EQ(date, static_cast<int32_t>(DosDateOfCivil(1136456500)));
  const std::string codes = ReadAllCodes(*s);
  EXPECT_NE(codes.find("\x0E\x0EOnly HTML words\x1A"), std::string::npos) << codes;
  EXPECT_FALSE(s->OpenMessage("Mapi: x   [nonsense]", size, date));
}

// A message sent to a list of 60: each of its lines (of some 900
// characters) holds every recipient (a list was cut at 255 characters, so
// most on it could not be searched for).
TEST_F(MapiSystemTest, ALongRecipientListIsWhole) {
  pst::Store store;
  pst::Folder inbox;
  inbox.name = "Inbox";
  pst::Message m;
  m.subject = "Crew roster";
  m.body = "roster";
  for (int i = 1; i <= 60; ++i)
    m.recipients.push_back({"Crew Member" + std::to_string(i), "crew" + std::to_string(i) + "@example.org", i % 3 + 1});
  inbox.messages.push_back(m);
  store.folders = {inbox};
  const std::string file = dir_ + "/roster.pst";
  ASSERT_TRUE(pst::WritePstFile(store, file));
  ASSERT_EQ(mapi::WriteProfile("Outlook", {file}, true), 0);
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 1);
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", false);
  ASSERT_EQ(items.size(), 1u);
  int32_t size = 0, date = 0;
  ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
  const std::string text = ReadAllCodes(*s);
  s->CloseMessage();
  for (const char* line : {"\x0ETo: Crew Member3 <crew3@example.org>;  ", "\x0E" "CC: Crew Member1 <crew1@example.org>;  ",
                           "\x0E" "BCC: Crew Member2 <crew2@example.org>;  "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find(";  Crew Member57 <crew57@example.org>;  Crew Member60 <crew60@example.org>\x0E" "CC: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Crew Member58 <crew58@example.org>\x0ESubject: Crew roster\x0E" "BCC: "), std::string::npos);
  EXPECT_NE(text.find("Crew Member59 <crew59@example.org>\x0E" "Date: "), std::string::npos);
}

// The engine reads a message up to the size its open gives: a stored size
// that is missing or damaged below the rendered text must not cut the text.
TEST_F(MapiSystemTest, TheSizeGivenCoversTheWholeText) {
  const struct {
    int32_t stored;
    bool kept;  // the stored size is what the open gives
  } cases[] = {{0, false}, {2, false}, {40, false}, {100000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    pst::Store store = MailStore("Personal Folders");
    store.folders[0].messages[0].message_size = c.stored;
    ASSERT_TRUE(pst::WritePstFile(store, path_));
    auto s = LoggedOn(kMapi);
    auto list = s->GetFolderList();
    const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
    int32_t size = 0, date = 0;
    ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
    const std::string text = ReadAllCodes(*s);
    EXPECT_NE(text.find("Second line"), std::string::npos);
    if (c.kept)
      EXPECT_EQ(size, c.stored);
    else
      EXPECT_EQ(size, static_cast<int32_t>(text.size()));
    s->CloseMessage();
  }
}

TEST_F(MapiSystemTest, AttachmentsAndAttachedMessagesOpenAsFiles) {
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
  std::string file;
  ASSERT_TRUE(s->OpenAttachment(items[2].DocName, file, 255));
  EXPECT_EQ(file.substr(file.size() - 4), ".txt");
  EXPECT_EQ(kelm::test::ReadFile(file), "notes text");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_mtime, 1136456430);
  unlink(file.c_str());
  // An attached message is an Outlook message file, private and dated as
  // its message, its texts in the mail store's code page.
  ASSERT_TRUE(s->OpenAttachment(items[3].DocName, file, 255));
  EXPECT_EQ(file.substr(file.size() - 4), ".MSG");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_mtime, 1136456430);
  EXPECT_EQ(st.st_atime, 1136456430);
  plat::ole::Storage root;
  ASSERT_EQ(plat::ole::Storage::OpenFile(file, &root), plat::ole::Status::kOk);
  EXPECT_EQ(root.Stat().clsid, (std::array<uint8_t, 16>{{0x0B, 0x0D, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
  for (auto [stream, text] : {std::pair{"__substg1.0_001A001E", "IPM.Note"}, {"__substg1.0_0037001E", "Forwarded n\xF6te"},
                              {"__substg1.0_0C1A001E", "Eve"}, {"__substg1.0_0C1F001E", "eve@example.com"},
                              {"__substg1.0_1000001E", "inner words"}}) {
    plat::ole::Stream in;
    ASSERT_EQ(root.OpenStream(std::string(stream), &in), plat::ole::Status::kOk) << stream;
    std::string bytes(in.size(), '\0');
    size_t got = 0;
    EXPECT_EQ(in.Read(bytes.data(), bytes.size(), &got), plat::ole::Status::kOk);
    EXPECT_EQ(bytes, text) << stream;
  }
  unlink(file.c_str());
  // A caller's buffer too small for the path gets nothing (and no file stays).
  EXPECT_FALSE(s->OpenAttachment(items[2].DocName, file, 5));
  // Marks that are no attachment number, or name none, fail.
  const std::string key = ExtractMailDocKey(items[1].DocName);
  EXPECT_FALSE(s->OpenAttachment(MakeMailDocName("x", key + "-9"), file, 255));
  EXPECT_FALSE(s->OpenAttachment(MakeMailDocName("x", key + "-x"), file, 255));
  EXPECT_FALSE(s->OpenAttachment(MakeMailDocName("x", key), file, 255));
}

TEST_F(MapiSystemTest, LogonFailuresAndPublicStores) {
  // An unknown profile: the layer's result and the flags are shown.
  std::shared_ptr<TMailState> none;
  auto s = NewMapiMailSystem(kMapi);
  TMailSettings settings;
  settings.Profile = "Nobody";
  ASSERT_EQ(mapi::WriteProfile("Outlook", {path_}, true), 0);
  CreateMailSystems();
  std::shared_ptr<TMailState> state = CurrentMailState();
  ASSERT_TRUE(state);
  state->MailSystems[kMapi].Profile = "Nobody";
  // (With MAPI_LOGON_UI among the flags the logon hook would be asked.)
  state->mapi_logon_flags = 0x8032;
  EXPECT_FALSE(s->Logon(settings));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "MapiLogon failure: RC=8004010F Flags=00008032");
  state->mapi_logon_flags = kDefaultMapiLogonFlags;
  // An empty profile becomes the default one, for KELM.MAL to keep.
  state->MailSystems[kMapi].Profile.clear();
  EXPECT_TRUE(s->Logon(settings));
  EXPECT_EQ(state->MailSystems[kMapi].Profile, "Outlook");
  s->Logoff();
  settings.Dir = "NONE";
  EXPECT_FALSE(s->Logon(settings));
  FreeMailSystems();

  // A shared store goes to the public system only; a store file that cannot
  // be read is said once.
  const std::string shared = dir_ + "/shared.pst";
  ASSERT_TRUE(pst::WritePstFile(MailStore("Team Shared Folders"), shared));
  kelm::test::WriteFile(dir_ + "/broken.pst", "!BDN garbage");
  ASSERT_EQ(mapi::WriteProfile("Outlook", {path_, shared, dir_ + "/broken.pst"}, true), 0);
  boxes_.clear();
  auto pub = LoggedOn(kPublicMapi, "PUBLIC");
  auto list = pub->GetFolderList();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetFolder(0)->Name, "Inbox");  // one store: no store name in front
  const auto items = ListFolder(*pub, list->GetFolder(0)->Path, list->GetFolder(0)->Name, false);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].DocName.substr(0, 26), "Public: Inbox - Report 0  ");
  EXPECT_TRUE(boxes_.empty());
  // The private system has two stores (one unreadable, said once): their
  // names lead the folder names.
  auto own = LoggedOn(kMapi);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("broken.pst cannot be read (80040600)"), std::string::npos) << boxes_[0];
  list = own->GetFolderList();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetFolder(0)->Name, "Personal Folders\\Inbox");
  own->Logoff();
  pub->Logoff();
}

// Messages and attachments prepared ahead of their opens (the default) give
// what opening them one by one on the caller's thread alone gives (a worker
// count of 1): texts, sizes and dates, attachment files with their names,
// bytes and times, failures. In the scan's order (the attachments alone), then
// the reading's (everything), then out of turn.
TEST_F(MapiSystemTest, ItemsPreparedAheadAreThoseOpenedAtTheirTurn) {
  pst::Store store = MailStore("Personal Folders");
  pst::Folder& inbox = store.folders[0];
  for (int i = 0; i < 40; ++i) {
    pst::Message m;
    m.subject = "Batch " + std::to_string(i);
    m.sender_name = "Sender " + std::to_string(i % 7);
    m.sender_email = "s" + std::to_string(i % 7) + "@example.com";
    m.body = "words of message " + std::to_string(i);
    m.delivery_time = pst::FileTimeOfUnix(1136456430 + 3600 * i);
    if (i % 3 == 0) m.attachments.push_back({"A" + std::to_string(i) + ".TXT", "", "text " + std::to_string(i), nullptr});
    if (i % 5 == 0) m.attachments.push_back({"B.DAT", "long name.dat", std::string(5000, static_cast<char>('a' + i % 26)), nullptr});
    if (i % 11 == 0) m.attachments.push_back(inbox.messages[1].attachments[1]);
    inbox.messages.push_back(m);
  }
  ASSERT_TRUE(pst::WritePstFile(store, path_));
  const auto open_all = [](TMailSystem& s, const std::vector<TMailHeader>& items, bool attachments_only) {
    std::vector<std::string> seen;
    for (const TMailHeader& h : items) {
      if (attachments_only && !h.IsAttachment) continue;
      if (h.IsAttachment) {
        std::string file;
        if (!s.OpenAttachment(h.DocName, file, 255)) {
          seen.push_back("no file");
          continue;
        }
        struct stat st {};
        stat(file.c_str(), &st);
        const std::string ext = file.substr(file.rfind('.'));
        // An attached message file holds its time of writing: its size only.
        seen.push_back(ext + " " + std::to_string(st.st_mtime) + " " +
                       (ext == ".MSG" ? std::to_string(st.st_size) : kelm::test::ReadFile(file)));
        unlink(file.c_str());
      } else {
        int32_t size = -7, date = 0;
        if (!s.OpenMessage(h.DocName, size, date)) {
          seen.push_back("no message");
          continue;
        }
        seen.push_back(std::to_string(size) + " " + std::to_string(date) + " " + ReadAllCodes(s));
        s.CloseMessage();
      }
    }
    return seen;
  };
  std::vector<std::string> runs[2];
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    if (threads) setenv(plat::kWorkerCountEnv, "1", 1);
    else unsetenv(plat::kWorkerCountEnv);
    auto s = LoggedOn(kMapi);
    auto list = s->GetFolderList();
    std::vector<TMailHeader> items;
    for (int f = 0; f < list->Count(); ++f) {
      const auto more = ListFolder(*s, list->GetFolder(f)->Path, list->GetFolder(f)->Name, true);
      items.insert(items.end(), more.begin(), more.end());
    }
    ASSERT_GT(items.size(), 60u);
    std::vector<std::string>& seen = runs[threads ? 0 : 1];
    for (const std::string& x : open_all(*s, items, true)) seen.push_back(x);
    for (const std::string& x : open_all(*s, items, false)) seen.push_back(x);
    std::vector<TMailHeader> shuffled(items.rbegin(), items.rend());
    for (size_t i = 0; i + 2 < shuffled.size(); i += 3) std::swap(shuffled[i], shuffled[i + 2]);
    for (const std::string& x : open_all(*s, shuffled, false)) seen.push_back(x);
    s->Logoff();
  }
  unsetenv(plat::kWorkerCountEnv);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_GT(runs[0].size(), 150u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MapiSystemTest, DamagedStoreListsWhatCanBeReadAndSaysSoOnce) {
  pst::Layout layout;
  std::string bytes = pst::WritePst(MailStore("Personal Folders"), &layout);
  // The heap of "Report 1" is wrecked.
  const size_t pos = bytes.rfind(std::string("R\0e\0p\0o\0r\0t\0 \0" "1\0", 16));
  ASSERT_NE(pos, std::string::npos);
  uint64_t block = 0;
  for (uint64_t at : layout.data_blocks)
    if (at <= pos && at > block) block = at;
  bytes.replace(block, 32, std::string(32, '\x5A'));
  kelm::test::WriteFile(path_, bytes);
  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  ASSERT_GE(list->Count(), 1);
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
  EXPECT_EQ(items.size(), 2u);
  ListFolder(*s, list->GetFolder(0)->Path, "Inbox", true);
  s->Logoff();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("1 item(s) of the store"), std::string::npos) << boxes_[0];
}

// Some programs leave the messages in the store's top folder, beside the
// Inbox: they are offered once, under the store's name, before the
// subfolders, and readpst sees as many in that folder.
TEST_F(MapiSystemTest, MessagesOfTheTopFolderAreListedUnderTheStoresName) {
  pst::Store store;
  store.display_name = "Ann's Mail";
  for (int i = 0; i < 7; ++i) {
    pst::Message m;
    m.subject = "Top " + std::to_string(i);
    m.sender_name = "Bob Baker";
    m.sender_email = "bob@example.com";
    m.body = "top words " + std::to_string(i);
    m.delivery_time = pst::FileTimeOfUnix(1136456430 + i * 60);
    store.messages.push_back(m);
  }
  pst::Folder inbox;
  inbox.name = "Inbox";
  pst::Folder empty;
  empty.name = "Archive";
  inbox.messages.push_back(store.messages[0]);
  inbox.messages[0].subject = "In the inbox";
  store.folders = {inbox, empty};
  ASSERT_TRUE(pst::WritePstFile(store, path_));

  auto s = LoggedOn(kMapi);
  auto list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetFolder(0)->Name, "Ann's Mail");
  EXPECT_EQ(list->GetFolder(1)->Name, "Inbox");
  EXPECT_EQ(list->GetFolder(2)->Name, "Archive");
  const auto items = ListFolder(*s, list->GetFolder(0)->Path, list->GetFolder(0)->Name, true);
  ASSERT_EQ(items.size(), 7u);
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].DocName.rfind("Mapi: Ann's Mail - Top " + std::to_string(i) + "  ", 0), 0u) << items[i].DocName;
  int32_t size = 0, date = 0;
  ASSERT_TRUE(s->OpenMessage(items[6].DocName, size, date));
  const std::string codes = ReadAllCodes(*s);
  EXPECT_NE(codes.find("Subject: Top 6\x0E"), std::string::npos) << codes;
  EXPECT_NE(codes.find("\x0E\x0Etop words 6\x1A"), std::string::npos) << codes;
  EXPECT_EQ(ListFolder(*s, list->GetFolder(1)->Path, "Inbox", false).size(), 1u);
  s->Logoff();

  // Beside a second store both are named as the store.
  const std::string second = dir_ + "/second.pst";
  ASSERT_TRUE(pst::WritePstFile(MailStore("Old Mail"), second));
  ASSERT_EQ(mapi::WriteProfile("Outlook", {path_, second}, true), 0);
  s = LoggedOn(kMapi);
  list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 6);
  EXPECT_EQ(list->GetFolder(0)->Name, "Ann's Mail");
  EXPECT_EQ(list->GetFolder(1)->Name, "Ann's Mail\\Inbox");
  EXPECT_EQ(list->GetFolder(3)->Name, "Old Mail\\Inbox") << "a top folder without messages is not offered";
  s->Logoff();
  EXPECT_TRUE(boxes_.empty());

  if (std::system("command -v readpst >/dev/null 2>&1") != 0) GTEST_SKIP() << "readpst (pst-utils) is missing";
  // readpst writes one .eml per message, the top folder's in a folder of the
  // store's name; the subjects are those listed.
  const std::string out = dir_ + "/readpst";
  std::filesystem::create_directories(out);
  const std::string cmd = "readpst -q -j 0 -D -e -o '" + out + "' '" + path_ + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::multiset<std::string>> theirs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    const std::string text = kelm::test::ReadFile(e.path().string());
    const size_t at = text.find("\nSubject: ");
    ASSERT_NE(at, std::string::npos) << e.path();
    theirs[e.path().parent_path().filename().string()].insert(text.substr(at + 10, text.find_first_of("\r\n", at + 10) - at - 10));
  }
  std::multiset<std::string> ours;
  const std::string head = "Mapi: Ann's Mail - ";
  for (const TMailHeader& h : items) ours.insert(h.DocName.substr(head.size(), h.DocName.find("  ") - head.size()));
  EXPECT_EQ(theirs["Ann's Mail"], ours);
  EXPECT_EQ(theirs["Inbox"], (std::multiset<std::string>{"In the inbox"}));
  std::filesystem::remove_all(out);
}

// The exports' road: KELM.MAL selects every folder of system 1.
TEST_F(MapiSystemTest, ThroughTheMailStoreFunctions) {
  const std::string ini = dir_ + "/KELM.MAL";
  kelm::test::WriteFile(ini, "[KELM MAPI]\r\nFolders=*\r\nAttachments=1\r\n");
  CreateMailSystems();
  std::shared_ptr<TMailState> state = CurrentMailState();
  ReadMailIni(*state, ini);
  std::string spec;
  std::vector<std::string> specs;
  std::vector<TMailHeader> items;
  for (bool more = GetFirstFolder(*state, &spec); more; more = GetNextFolder(*state, &spec)) {
    specs.push_back(spec);
    TMailHeader h;
    for (bool m = GetFirstHeader(*state, spec, &h); m; m = GetNextHeader(*state, &h))
      if (specs.size() == 1) items.push_back(h);
  }
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].substr(0, 6), "Inbox\xB6");
  ASSERT_EQ(items.size(), 5u);
  int32_t size = 0, date = 0;
  ASSERT_TRUE(OpenItem(*state, items[0].DocName, &size, &date));
  TMailReadState rs{};
  std::string codes;
  for (int32_t c = 0; (c = ReadItemChar(*state, rs)) != KELMU_CODE_END;) codes += static_cast<char>(c);
  EXPECT_EQ(codes.substr(0, 6), "From: ");
  CloseItem(*state);
  std::string file;
  ASSERT_TRUE(OpenAttachmentItem(*state, items[2].DocName, &file, 255));
  unlink(file.c_str());
  EXPECT_EQ(WriteMailIni(*state), 0);
  EXPECT_NE(kelm::test::ReadFile(ini).find("Profile=Outlook"), std::string::npos);
  FreeMailSystems();
}

// The stores keep the records of their listings beside KELM.MAL: a listing
// through them names what a listing of the file names, before a change of
// the file and after it.
TEST_F(MapiSystemTest, ListingsKeepTheirRecordInTheIndexFolder) {
  const std::string index = kelm::test::MakeTempDir("index");
  const std::string ini = index + "/KELM.MAL";
  kelm::test::WriteFile(ini, "[KELM MAPI]\r\nFolders=*\r\nAttachments=1\r\n");
  const auto listing = [&] {
    CreateMailSystems();
    std::shared_ptr<TMailState> state = CurrentMailState();
    ReadMailIni(*state, ini);
    std::string spec, out;
    for (bool more = GetFirstFolder(*state, &spec); more; more = GetNextFolder(*state, &spec)) {
      TMailHeader h;
      for (bool m = GetFirstHeader(*state, spec, &h); m; m = GetNextHeader(*state, &h))
        out += h.DocName + " " + std::to_string(h.Date) + " " + std::to_string(h.Size) + "\n";
    }
    FreeMailSystems();
    return out;
  };
  const auto records = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(index))
      n += e.path().filename().string().rfind("KELM-PST-", 0) == 0;
    return n;
  };
  const std::string first = listing();
  EXPECT_EQ(records(), 1);
  EXPECT_EQ(listing(), first);
  pst::Store changed = MailStore("Personal Folders");
  changed.folders[0].messages[0].subject = "Report 0, changed";
  changed.folders[0].messages.pop_back();
  ASSERT_TRUE(pst::WritePstFile(changed, path_));
  const std::string after = listing();
  EXPECT_NE(after, first);
  EXPECT_NE(after.find("Report 0, changed"), std::string::npos);
  std::filesystem::remove(path_);
  ASSERT_TRUE(pst::WritePstFile(changed, path_));
  EXPECT_EQ(listing(), after);
  EXPECT_EQ(records(), 1);
  // A logon without settings keeps no record.
  LoggedOn(kMapi)->GetFolderList();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(index);
}

}  // namespace
}  // namespace kelm::mail
