#include "mailstore/systems/oe5_mail_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "mailstore/civil_time.h"
#include "mailstore/config/mail_ini.h"
#include "mailstore/files/dbx_listing_record.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/config/mail_store.h"
#include "mailstore/test_support/dbx_builder.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/path_resolve.h"
#include "platform/registry/registry.h"
#include "platform/registry/worker_count.h"
#include "platform/win/message_box.h"
#include "mailstore/test_support/system_walk.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

using test::DbxBuilder;
using test::DbxMessage;
using test::TestAttachment;

struct FolderSpec {
  std::string file;       // "Inbox.dbx"; empty: a folder object without a file
  std::string recorded;   // the name in the folder file's information block
  std::vector<DbxMessage> messages;
};

// A store folder: folders.dbx and one folder file per folder. The keys of
// the folders, in the order given.
std::vector<std::string> WriteStore(const std::string& dir, const std::vector<FolderSpec>& folders) {
  DbxBuilder list(kDbxKindFolders);
  std::vector<std::string> keys;
  for (size_t i = 0; i < folders.size(); ++i) {
    const FolderSpec& f = folders[i];
    list.AddFolder(f.file, static_cast<uint32_t>(i + 1));
    char key[16];
    std::snprintf(key, sizeof key, "%X", DbxKeyHash(f.file + '\0'));
    keys.push_back(key);
    if (f.file.empty() || f.file.find('/') != std::string::npos) continue;
    DbxBuilder b(kDbxKindMessages, f.recorded);
    for (const DbxMessage& m : f.messages) b.AddMessage(m);
    b.BuildTree(7);
    kelm::test::WriteFile(dir + "/" + f.file, b.bytes);
  }
  list.BuildTree();
  kelm::test::WriteFile(dir + "/folders.dbx", list.bytes);
  return keys;
}

DbxMessage Msg(const std::string& id, const std::string& subject, const std::string& body,
               const std::vector<TestAttachment>& att = {}) {
  DbxMessage m;
  if (!id.empty()) m.id = id;
  m.subject = subject;
  m.received = test::FileTimeOf(2006, 3, 7, 14, 5, 9);
  m.raw = test::MakeRfc822(subject, body, att);
  return m;
}

std::string MessageKey(const std::string& id, uint32_t pos) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%X@%X", DbxKeyHash(id + '\0'), pos);
  return buf;
}

// The native path of a temporary file the system named in Windows form.
std::string Native(const std::string& win) {
  std::string native;
  EXPECT_EQ(plat::ResolvePath(win, plat::ResolveMode::kExisting, &native), 0) << win;
  return native;
}

std::string Trimmed(const std::string& name) { return name.substr(0, name.find_last_not_of(' ', name.rfind('[') - 1) + 1); }

class Oe5System : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("oe");
    system_ = NewOe5MailSystem(kOutlookExpress5);
  }
  bool Logon() {
    settings_.Dir = dir_;
    return system_->Logon(settings_);
  }
  std::vector<TMailHeader> List(const std::string& key, bool attachments, const std::string& name = "Inbox") {
    return test::ListFolder(*system_, key, name, attachments);
  }
  std::string ReadAll() { return test::ReadAllCodes(*system_); }

  std::string dir_;
  TMailSettings settings_;
  std::unique_ptr<TMailSystem> system_;
};

TEST_F(Oe5System, FoldersAreTheFolderFilesThatFoldersDbxNames) {
  WriteStore(dir_, {{"Inbox.dbx", "Inbox", {}},
                    {"", "", {}},
                    {"Sent Items.dbx", "Sent Items", {}},
                    {"../elsewhere.dbx", "", {}}});
  EXPECT_EQ(system_->GetFolderList()->Count(), 0);  // not logged on
  ASSERT_TRUE(Logon());
  auto list = system_->GetFolderList();
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i) names.push_back(list->GetFolder(i)->Name + "|" + list->GetFolder(i)->Path);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Inbox|984F7FBB", "Sent Items|" + [] {
                                               char k[16];
                                               std::snprintf(k, sizeof k, "%X", DbxKeyHash(std::string("Sent Items.dbx", 15)));
                                               return std::string(k);
                                             }()}));
  EXPECT_TRUE(system_->SupportsAttachments());
}

TEST_F(Oe5System, AMissingStoreOrFoldersFileFailsTheLogon) {
  settings_.Dir = dir_ + "/none";
  EXPECT_FALSE(system_->Logon(settings_));
  settings_.Dir = dir_;  // a folder without folders.dbx
  EXPECT_FALSE(system_->Logon(settings_));
  kelm::test::WriteFile(dir_ + "/folders.dbx", "not a folder file");
  EXPECT_FALSE(system_->Logon(settings_));
}

// A folder file cut short loses its index tree (written after the messages):
// what it still lists is indexed, and that the rest cannot be read is said
// once, naming the file; a sound folder says nothing.
TEST_F(Oe5System, AFolderFileCutShortIsSaidOnce) {
  std::vector<std::string> boxes;
  const plat::MessageBoxHook old = plat::SetMessageBoxHook([&](plat::HWND, const char* text, const char*, unsigned) {
    boxes.push_back(text);
    return plat::IDOK;
  });
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {Msg("<a@x>", "a", "one"), Msg("<b@x>", "b", "two"),
                                                              Msg("<c@x>", "c", "three")}},
                                      {"Sent.dbx", "Sent", {Msg("<d@x>", "d", "four")}}});
  const std::string inbox = dir_ + "/Inbox.dbx";
  ASSERT_EQ(truncate(inbox.c_str(), std::filesystem::file_size(inbox) - 100), 0);
  ASSERT_TRUE(Logon());
  EXPECT_EQ(List(keys[1], false, "Sent").size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_LT(List(keys[0], false).size(), 3u);
  List(keys[0], false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Inbox.dbx is not read whole"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("message(s) cannot be read"), std::string::npos) << boxes[0];
  plat::SetMessageBoxHook(old);
}

TEST_F(Oe5System, AttachmentsComeBeforeTheirMessageAndBodilessMessagesAreAbsent) {
  DbxMessage plain = Msg("<plain@x>", "Plain one", "nothing attached");
  DbxMessage two = Msg("<two@x>", "Two files", "see attached",
                       {{"a.txt", "text/plain", "first file\r\n"}, {"b.bin", "application/octet-stream", "\x01\x02\x03"}});
  DbxMessage bodiless = Msg("<none@x>", "No body", "");
  bodiless.raw.reset();
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {plain, two, bodiless}}});
  ASSERT_TRUE(Logon());
  const auto items = List(keys[0], true);
  ASSERT_EQ(items.size(), 4u);
  // Keys sort the folder: find where "Two files" sits and check its parts lead it.
  size_t msg = 0;
  while (msg < items.size() && (items[msg].IsAttachment || Trimmed(items[msg].DocName) != "OE5: Inbox - Two files")) ++msg;
  ASSERT_GE(msg, 2u);
  EXPECT_EQ(Trimmed(items[msg - 2].DocName), "OE5: Inbox - Two files (b.bin)");
  EXPECT_EQ(Trimmed(items[msg - 1].DocName), "OE5: Inbox - Two files (a.txt)");
  EXPECT_TRUE(items[msg - 2].IsAttachment);
  EXPECT_TRUE(items[msg - 1].IsAttachment);
  const std::string key = TMailSystem::ExtractDocKey(items[msg].DocName);
  EXPECT_EQ(TMailSystem::ExtractDocKey(items[msg - 2].DocName), key + "-1");
  EXPECT_EQ(TMailSystem::ExtractDocKey(items[msg - 1].DocName), key + "-0");
  EXPECT_EQ(key.substr(0, key.find(';')), "984F7FBB");
  EXPECT_EQ(key.substr(key.find(';') + 1, key.find('@') - key.find(';') - 1),
            MessageKey("<two@x>", 0).substr(0, MessageKey("<two@x>", 0).find('@')));
  for (const TMailHeader& h : items) {
    EXPECT_EQ(h.DocName.size(), 250u);
    EXPECT_EQ(h.Date, static_cast<int32_t>(plat::PackDosTime({2006, 3, 7, 14, 5, 9})));  // TZ is UTC in tests
    EXPECT_GT(h.Size, 0);
    EXPECT_EQ(Trimmed(h.DocName).find("No body"), std::string::npos);
  }
  // Without attachments only the two messages.
  EXPECT_EQ(List(keys[0], false).size(), 2u);
  EXPECT_TRUE(List("nosuchfolder", false).empty());
}

// A message without a body is passed over without taking the parts of the
// message after it along (the keys sort these two before one with parts each).
TEST_F(Oe5System, AMessageAfterABodilessOneKeepsItsAttachments) {
  std::vector<DbxMessage> messages;
  for (const char* id : {"<p0@x>", "<n1@x>", "<p2@x>", "<n3@x>", "<p4@x>", "<n5@x>"}) {
    const std::string name = std::string(id).substr(1, 2);
    messages.push_back(Msg(id, name, "words", {{name + ".txt", "text/plain", "part"}}));
    if (name[0] == 'n') messages.back().raw.reset();
  }
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", messages}});
  ASSERT_TRUE(Logon());
  std::vector<std::string> names;
  for (const TMailHeader& h : List(keys[0], true)) names.push_back(Trimmed(h.DocName));
  EXPECT_EQ(names, (std::vector<std::string>{"OE5: Inbox - p2 (p2.txt)", "OE5: Inbox - p2", "OE5: Inbox - p0 (p0.txt)",
                                             "OE5: Inbox - p0", "OE5: Inbox - p4 (p4.txt)", "OE5: Inbox - p4"}));
}

TEST_F(Oe5System, AMessageOpensAsTextAndItsAttachmentAsAFile) {
  std::string binary;
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>(i * 13);
  DbxMessage m = Msg("<att@x>", "Harbour survey", "quokka count\r\n\r\nsecond paragraph\x1A end",
                     {{"soundings.PDF", "application/pdf", binary}});
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {m}}});
  ASSERT_TRUE(Logon());
  const auto items = List(keys[0], true);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0].IsAttachment);

  int32_t size = 0, date = 0;
  ASSERT_TRUE(system_->OpenMessage(items[1].DocName, size, date));
  EXPECT_EQ(date, items[1].Date);
  const std::string codes = ReadAll();
  EXPECT_EQ(codes.size(), static_cast<size_t>(size) + 1);  // every byte, then 26
  EXPECT_NE(codes.find("Subject: Harbour survey"), std::string::npos);
  // The body's CR LF pairs read as 0 and a line end, a blank line's second
  // as the paragraph end.
  EXPECT_NE(codes.find(std::string("quokka count\0\r\0\x0E" "second paragraph  end", 37)), std::string::npos)
      << [&] { std::string v; for (unsigned char c : codes) v += c >= 32 ? std::string(1, c) : "<" + std::to_string(c) + ">"; return v; }();
  // The attachment is an item of its own, not a line of the message.
  EXPECT_EQ(codes.find("soundings.PDF"), std::string::npos);
  EXPECT_EQ(codes.back(), KELMU_CODE_END);
  TMailReadState st{};
  EXPECT_EQ(system_->ReadChar(st), KELMU_CODE_END);
  EXPECT_TRUE(system_->SetReadPosition(0));
  EXPECT_FALSE(system_->SetReadPosition(size + 1));
  system_->CloseMessage();
  EXPECT_EQ(system_->ReadChar(st), KELMU_CODE_END);

  std::string win;
  ASSERT_TRUE(system_->OpenAttachment(items[0].DocName, win, 255));
  EXPECT_EQ(win.rfind("C:\\", 0), 0u) << win;
  const std::string temp = Native(win);
  EXPECT_EQ(temp.substr(temp.size() - 4), ".PDF");
  EXPECT_EQ(kelm::test::ReadFile(temp), binary);
  struct stat st_file {};
  ASSERT_EQ(stat(temp.c_str(), &st_file), 0);
  EXPECT_EQ(st_file.st_mode & 0777, 0600u);
  struct stat st_dir {};
  ASSERT_EQ(stat(temp.substr(0, temp.rfind('/')).c_str(), &st_dir), 0);
  EXPECT_EQ(st_dir.st_mode & 0777, 0700u);
  time_t want = 0;
  ASSERT_TRUE(plat::DosTimeToUnix(static_cast<uint32_t>(items[0].Date), &want));
  EXPECT_EQ(st_file.st_mtime, want);
  std::filesystem::remove(temp);
}

// What the scan and the engine's reading see, in their order: each part
// copied as the listing gives it, then every message read and every part
// copied again. Rendering and parsing ahead on threads of the system's own
// changes none of it.
std::string ScanAndRead(TMailSystem& system, const std::string& key) {
  std::string seen;
  std::vector<TMailHeader> items;
  auto copy = [&](const TMailHeader& h) {
    std::string win;
    if (!system.OpenAttachment(h.DocName, win, 255)) return seen += "no copy\n", void();
    const std::string temp = Native(win);
    seen += "part " + std::to_string(kelm::test::ReadFile(temp).size()) + ":" + kelm::test::ReadFile(temp) + "\n";
    std::filesystem::remove(temp);
  };
  TMailHeader h;
  for (bool more = system.FindFirstHeader(key, "Inbox", h, true); more; more = system.FindNextHeader(h, true)) {
    items.push_back(h);
    seen += h.DocName + "\n";
    if (h.IsAttachment) copy(h);
  }
  for (const TMailHeader& item : items) {
    if (item.IsAttachment) {
      copy(item);
      continue;
    }
    int32_t size = 0, date = 0;
    if (!system.OpenMessage(item.DocName, size, date)) {
      seen += "no text\n";
      continue;
    }
    seen += std::to_string(size) + " " + std::to_string(date) + ":" + test::ReadAllCodes(system) + "\n";
    system.CloseMessage();
  }
  return seen;
}

TEST_F(Oe5System, ReadingAheadGivesWhatReadingInTurnGives) {
  std::vector<DbxMessage> messages;
  for (int i = 0; i < 40; ++i) {
    std::vector<TestAttachment> parts;
    if (i % 3 == 0) parts.push_back({"notes" + std::to_string(i) + ".txt", "text/plain", "tide table " + std::to_string(i)});
    if (i % 5 == 0) parts.push_back({"data" + std::to_string(i) + ".bin", "application/octet-stream", std::string(300, char(i))});
    messages.push_back(Msg("<m" + std::to_string(i) + "@x>", "survey " + std::to_string(i),
                           "quokka count " + std::to_string(i) + "\r\n", parts));
  }
  // Bytes that are no MIME message, and a message without an identifier.
  messages.push_back(Msg("<raw@x>", "raw", ""));
  messages.back().raw = "no header at all\x01\x02";
  messages.push_back(Msg("", "no id", "plain words\r\n", {{"a.txt", "text/plain", "part words"}}));
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", messages}});
  std::string transcripts[2];
  for (int run = 0; run < 2; ++run) {
    setenv(plat::kWorkerCountEnv, run == 0 ? "1" : "4", 1);
    system_ = NewOe5MailSystem(kOutlookExpress5);
    ASSERT_TRUE(Logon());
    // Twice: a second listing of the same logon starts again.
    transcripts[run] = ScanAndRead(*system_, keys[0]);
    transcripts[run] += ScanAndRead(*system_, keys[0]);
    system_->Logoff();
  }
  unsetenv(plat::kWorkerCountEnv);
  EXPECT_NE(transcripts[0].find("tide table 39"), std::string::npos);
  EXPECT_NE(transcripts[0].find("quokka count 38"), std::string::npos);
  EXPECT_EQ(transcripts[0], transcripts[1]);
}

TEST_F(Oe5System, KeysWithoutTheirMarksDoNotOpen) {
  DbxMessage m = Msg("<att@x>", "S", "b", {{"a.txt", "text/plain", "x"}});
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {m}}});
  ASSERT_TRUE(Logon());
  const auto items = List(keys[0], true);
  ASSERT_EQ(items.size(), 2u);
  const std::string key = TMailSystem::ExtractDocKey(items[1].DocName);
  const std::string message_key = key.substr(key.find(';') + 1);
  struct Case {
    std::string key;
    bool message, attachment;
  };
  const Case cases[] = {
      {key, true, false},
      {key + "-0", false, true},
      {message_key, false, false},                 // no ";"
      {"984F7FBB;" + message_key + "-x", false, false},
      {"984F7FBB;" + message_key + "-", false, false},
      {"984F7FBB;" + message_key + "-7", false, false},  // no such part
      {"00000000;" + message_key, false, false},   // no such folder
  };
  for (const Case& c : cases) {
    const std::string name = TMailSystem::MakeDocName("OE5: x", c.key);
    int32_t size = 0, date = 0;
    EXPECT_EQ(system_->OpenMessage(name, size, date), c.message) << c.key;
    std::string temp = "untouched";
    EXPECT_EQ(system_->OpenAttachment(name, temp, 255), c.attachment) << c.key;
    if (c.attachment) std::filesystem::remove(Native(temp));
    else EXPECT_EQ(temp, "untouched");
  }
  // A temporary path the caller cannot hold is not handed out (nor left behind).
  auto files = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::getenv("TMPDIR"))) n += e.is_regular_file();
    return n;
  };
  const size_t before = files();
  std::string temp;
  EXPECT_FALSE(system_->OpenAttachment(items[0].DocName, temp, 5));
  EXPECT_EQ(files(), before);
}

TEST_F(Oe5System, LongDisplayTextsKeepTheAttachmentName) {
  const std::string subject(300, 's');
  DbxMessage m = Msg("<l@x>", subject, "b", {{"name.txt", "text/plain", "x"}});
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {m}}});
  ASSERT_TRUE(Logon());
  const auto items = List(keys[0], true);
  ASSERT_EQ(items.size(), 2u);
  // The display text is cut at 235 characters, and the key's tail takes the
  // end of the 250: the keys stay whole.
  for (const TMailHeader& h : items) EXPECT_EQ(h.DocName.rfind("OE5: Inbox - sssss", 0), 0u);
  const std::string key = TMailSystem::ExtractDocKey(items[1].DocName);
  EXPECT_EQ(TMailSystem::ExtractDocKey(items[0].DocName), key + "-0");
}

// Each test starts without identities and leaves HOME as it found it.
class Oe5StoreRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) home_ = h;
    plat::RegDeleteKey(plat::RegRoot::kCurrentUser, "Identities");
  }
  void TearDown() override {
    plat::RegDeleteKey(plat::RegRoot::kCurrentUser, "Identities");
    if (home_) setenv("HOME", home_->c_str(), 1);
    else unsetenv("HOME");
  }
  std::optional<std::string> home_;
};

TEST_F(Oe5StoreRoot, ComesFromTheIdentityKeys) {
  EXPECT_EQ(FindOe5StoreRoot(), "");
  plat::RegKey ids;
  ASSERT_EQ(ids.Create(plat::RegRoot::kCurrentUser, "Identities"), plat::kRegOk);
  ASSERT_EQ(ids.WriteString("Default User ID", "{ID-1}"), plat::kRegOk);
  plat::RegKey oe;
  const std::string key = "Identities\\{ID-1}\\Software\\Microsoft\\Outlook Express\\5.0";
  ASSERT_EQ(oe.Create(plat::RegRoot::kCurrentUser, key), plat::kRegOk);
  ASSERT_EQ(oe.WriteString("Store Root", "C:\\mail\\oe"), plat::kRegOk);
  EXPECT_EQ(FindOe5StoreRoot(), "C:\\mail\\oe");
  ASSERT_EQ(oe.WriteString("Store Root", "%userprofile%\\Local Settings\\OE"), plat::kRegOk);
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(FindOe5StoreRoot(), "/home/ann\\Local Settings\\OE");
  // "Start As" wins over the default identity.
  ASSERT_EQ(ids.WriteString("Start As", "{ID-2}"), plat::kRegOk);
  EXPECT_EQ(FindOe5StoreRoot(), "");
}

TEST_F(Oe5StoreRoot, AnEmptyDirLogsOnToTheIdentitysStore) {
  const std::string home = kelm::test::MakeTempDir("home");
  std::filesystem::create_directories(home + "/Local Settings/OE");
  WriteStore(home + "/Local Settings/OE", {{"Inbox.dbx", "Inbox", {Msg("<a@b>", "s", "b")}}});
  setenv("HOME", home.c_str(), 1);
  plat::RegKey ids, oe;
  ASSERT_EQ(ids.Create(plat::RegRoot::kCurrentUser, "Identities"), plat::kRegOk);
  ASSERT_EQ(ids.WriteString("Start As", "{ID-1}"), plat::kRegOk);
  ASSERT_EQ(oe.Create(plat::RegRoot::kCurrentUser, "Identities\\{ID-1}\\Software\\Microsoft\\Outlook Express\\5.0"),
            plat::kRegOk);
  ASSERT_EQ(oe.WriteString("Store Root", "%UserProfile%\\Local Settings\\OE"), plat::kRegOk);
  auto system = NewOe5MailSystem(kOutlookExpress5);
  EXPECT_TRUE(system->Logon(TMailSettings{}));
  EXPECT_EQ(system->GetFolderList()->Count(), 1);
}

TEST(Oe5Store, KelmMalSelectsTheFoldersAndTheFunctionsListThem) {
  const std::string dir = kelm::test::MakeTempDir("oe");
  const auto keys = WriteStore(dir, {{"Inbox.dbx", "Inbox", {Msg("<a@b>", "First", "x"), Msg("<c@d>", "Second", "y")}},
                                     {"Sent Items.dbx", "Sent Items", {Msg("<e@f>", "Third", "z")}}});
  const std::string ini = kelm::test::MakeTempDir("index") + "/KELM.MAL";
  kelm::test::WriteFile(ini, "[KELM OUTLOOK EXPRESS 5]\r\nDir=" + dir + "\r\nAttachments=1\r\nFolders=*\r\n");
  CreateMailSystems();
  std::shared_ptr<TMailState> state = CurrentMailState();
  ASSERT_TRUE(state);
  ReadMailIni(*state, ini);
  std::vector<std::string> specs, names;
  std::string spec;
  for (bool more = GetFirstFolder(*state, &spec); more; more = GetNextFolder(*state, &spec)) specs.push_back(spec);
  ASSERT_EQ(specs.size(), 2u);
  for (const std::string& s : specs) {
    TMailHeader h;
    for (bool more = GetFirstHeader(*state, s, &h); more; more = GetNextHeader(*state, &h)) names.push_back(Trimmed(h.DocName));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"OE5: Inbox - First", "OE5: Inbox - Second", "OE5: Sent Items - Third"}));
  FreeMailSystems();
}

TEST(Oe5Dates, ReceivedTimesBecomeLocalDosDates) {
  EXPECT_EQ(FileTimeToDosDate(0), 0);
  EXPECT_EQ(FileTimeToDosDate(test::FileTimeOf(1979, 12, 31, 23, 0, 0)), 0);
  EXPECT_EQ(FileTimeToDosDate(test::FileTimeOf(2006, 3, 7, 14, 5, 9)),
            static_cast<int32_t>(plat::PackDosTime({2006, 3, 7, 14, 5, 8})));
}


// Listings with the record of the last one kept in an index folder, as the
// mail-store functions give it (the folder of KELM.MAL).
class Oe5ListingRecord : public Oe5System {
 protected:
  void SetUp() override {
    Oe5System::SetUp();
    CreateMailSystems();
    index_ = kelm::test::MakeTempDir("index");
    CurrentMailState()->ini_path = index_ + "/KELM.MAL";
  }
  void TearDown() override {
    system_.reset();
    FreeMailSystems();
  }
  static std::vector<std::string> Seen(const std::vector<TMailHeader>& items) {
    std::vector<std::string> out;
    for (const TMailHeader& h : items)
      out.push_back(std::string(h.IsAttachment ? "part " : "") + Trimmed(h.DocName) + " " +
                    TMailSystem::ExtractDocKey(h.DocName) + " " + std::to_string(h.Size) + " " + std::to_string(h.Date));
    return out;
  }
  // The listing of a logon of its own, through the record or without one.
  std::vector<std::string> Listing(const std::string& key, bool record) {
    TMailState& state = *CurrentMailState();
    const std::string ini = state.ini_path;
    if (!record) state.ini_path.clear();
    system_ = NewOe5MailSystem(kOutlookExpress5);
    EXPECT_TRUE(Logon());
    std::vector<std::string> seen = Seen(List(key, true));
    system_->Logoff();
    state.ini_path = ini;
    return seen;
  }
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(index_)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string index_;
};

DbxMessage Parted(int n, const std::string& part, int parts = 1) {
  std::vector<TestAttachment> att;
  for (int k = 0; k < parts; ++k) att.push_back({part + std::to_string(k) + ".txt", "text/plain", "data " + part});
  return Msg("<r" + std::to_string(n) + "@x>", "message " + std::to_string(n), "words " + std::to_string(n), att);
}

// Each change as Outlook Express makes it, or as the record must not take
// for the file it knew: the listing through the record is the listing
// without it.
TEST_F(Oe5ListingRecord, ListsWhatAListingWithoutItLists) {
  const std::string inbox = dir_ + "/Inbox.dbx";
  std::vector<DbxMessage> first = {Parted(1, "aa"), Msg("<r2@x>", "message 2", "plain"), Parted(3, "cc", 2),
                                   Parted(4, "dd"), Msg("<r5@x>", "bodiless", "")};
  first.back().raw.reset();
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", first}});
  DbxBuilder built(kDbxKindMessages, "Inbox");
  for (const DbxMessage& m : first) built.AddMessage(m);
  built.BuildTree(7);
  ASSERT_EQ(kelm::test::ReadFile(inbox), built.bytes);
  const std::vector<uint32_t> objects = built.objects();
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"deleted and added",
       [&] {
         DbxBuilder b(kelm::test::ReadFile(inbox), objects);
         b.Forget(objects[0]);
         b.Forget(objects[3]);
         b.AddMessage(Parted(6, "ff", 2));
         b.AddMessage(Msg("<r7@x>", "message 7", "plain"));
         b.BuildTree(7);
         kelm::test::WriteFile(inbox, b.bytes);
       }},
      {"another message written where one was",
       [&] {
         // Of the same lengths as the one before it at that position, so
         // that every object stays where it was; other identifier and parts.
         std::vector<DbxMessage> now = first;
         now[2] = Parted(3, "xx", 2);
         now[2].id = "<q3@x>";
         DbxBuilder b(kDbxKindMessages, "Inbox");
         for (const DbxMessage& m : now) b.AddMessage(m);
         b.BuildTree(7);
         ASSERT_EQ(b.objects(), objects);
         kelm::test::WriteFile(inbox, b.bytes);
       }},
      {"the file written anew with the same objects",
       [&] {
         // A new file in its place (a compaction's): the objects agree, the
         // bodies name other parts.
         std::vector<DbxMessage> now = first;
         now[0] = Parted(1, "zz");
         DbxBuilder b(kDbxKindMessages, "Inbox");
         for (const DbxMessage& m : now) b.AddMessage(m);
         b.BuildTree(7);
         ASSERT_EQ(b.objects(), objects);
         kelm::test::WriteFile(inbox + ".new", b.bytes);
         std::filesystem::rename(inbox + ".new", inbox);
       }},
      {"the record damaged",
       [&] {
         for (const std::string& name : Records()) {
           std::string b = kelm::test::ReadFile(index_ + "/" + name);
           b[b.size() / 2] ^= 1;
           kelm::test::WriteFile(index_ + "/" + name, b);
         }
       }},
  };
  for (const Change& c : changes) {
    WriteStore(dir_, {{"Inbox.dbx", "Inbox", first}});
    const std::vector<std::string> before = Listing(keys[0], true);
    ASSERT_EQ(before.size(), 8u);
    ASSERT_EQ(Records().size(), 1u);
    c.make();
    const std::vector<std::string> plain = Listing(keys[0], false);
    EXPECT_EQ(Listing(keys[0], true), plain) << c.what;
    // And again through the record that listing wrote.
    EXPECT_EQ(Listing(keys[0], true), plain) << c.what;
    EXPECT_EQ(Records().size(), 1u) << c.what;
  }
}

// The record stands for the body of a message whose object is as it was: its
// bytes are not read again (here changed in place under an unchanged object,
// which Outlook Express never does).
TEST_F(Oe5ListingRecord, AMessageWhoseObjectIsUnchangedIsNotReadAgain) {
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox", {Parted(1, "aa"), Parted(2, "bb")}}});
  const std::vector<std::string> before = Listing(keys[0], true);
  const std::string inbox = dir_ + "/Inbox.dbx";
  std::string b = kelm::test::ReadFile(inbox);
  for (size_t at = b.find("aa0.txt"); at != std::string::npos; at = b.find("aa0.txt", at)) b.replace(at, 7, "ab0.txt");
  kelm::test::WriteFile(inbox, b);
  EXPECT_EQ(Listing(keys[0], true), before);
  std::vector<std::string> plain = Listing(keys[0], false);
  EXPECT_NE(plain, before);
  // Without the index folder's record the body is read, and the record made then says so.
  for (const std::string& name : Records()) std::filesystem::remove(index_ + "/" + name);
  EXPECT_EQ(Listing(keys[0], true), plain);
  EXPECT_EQ(Listing(keys[0], true), plain);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].substr(0, 9), "KELM-DBX-");
}


// Which messages the engine asked a copy of a part of once only (a part it
// does not read as text, which it asks again at every UPDATE): those the next
// listing has parsed ahead.
TEST_F(Oe5ListingRecord, TheRecordTellsWhichMessagesHadAPartCopiedOnce) {
  const auto keys = WriteStore(dir_, {{"Inbox.dbx", "Inbox",
                                       {Parted(1, "aa"), Parted(2, "bb"), Msg("<r3@x>", "message 3", "plain")}}});
  const auto fetched = [&] {
    std::map<std::string, bool> out;
    DbxListingRecord r;
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_TRUE(ReadDbxListingRecord(index_ + "/" + Records()[0], &r));
    for (const auto& [at, e] : r.entries) out[e.names.empty() ? "" : e.names[0]] = e.fetched;
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    system_ = NewOe5MailSystem(kOutlookExpress5);
    ASSERT_TRUE(Logon());
    for (const TMailHeader& h : List(keys[0], true)) {
      if (!h.IsAttachment || round == 1) continue;
      // Once for the scan; a part read as text once more, for its reading.
      const int copies = Trimmed(h.DocName).find("aa0.txt") != std::string::npos ? 1 : 2;
      for (int k = 0; k < copies; ++k) {
        std::string temp;
        ASSERT_TRUE(system_->OpenAttachment(h.DocName, temp, 4096));
        std::filesystem::remove(Native(temp));
      }
    }
    system_->Logoff();
    EXPECT_EQ(fetched(), (std::map<std::string, bool>{{"", false}, {"aa0.txt", round == 0}, {"bb0.txt", false}}))
        << round;
  }
}

}  // namespace
}  // namespace kelm::mail
