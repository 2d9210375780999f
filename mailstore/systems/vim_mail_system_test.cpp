/*
 * Runs the VIM mail system against a post office held in memory, installed as the provider in
 * place of the library. The fixture supplies one message and records message boxes, while each
 * test installs the login hook it needs. The tests follow the order a program uses: logon,
 * listing, opening by a listed document name, then reading. They check the retry and remember
 * rules of the logon, the exact rendered text, and how often and how far a folder is walked for
 * opening.
 */
#include "mailstore/systems/vim_mail_system.h"

#include <gtest/gtest.h>

#include <map>

#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/test_support/system_walk.h"
#include "platform/fs/dos_time.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"

namespace kelm::mail {
namespace {

using test::ListFolder;
using test::ReadAllCodes;

// Builds the 12-byte date that DosOfVimDate takes apart, with the year low byte first: 2006
// becomes 0xD6, 0x07. Bytes 0 to 3 and 8 stay zero.
std::string VimDate(int y, int mo, int d, int h, int mi, int s) {
  std::string v(kVimDateSize, '\0');
  v[4] = static_cast<char>(d);
  v[5] = static_cast<char>(mo);
  v[6] = static_cast<char>(y & 0xFF);
  v[7] = static_cast<char>(y >> 8);
  v[9] = static_cast<char>(s);
  v[10] = static_cast<char>(mi);
  v[11] = static_cast<char>(h);
  return v;
}

// One stored message; recipients are keyed by the VIM class number, and a class that is absent has
// none.
struct FakeMessage {
  std::string folder, subject, date, sender_name, sender_address;
  std::map<int32_t, std::vector<TVimRecipient>> recipients;
  std::vector<std::string> items;
};

// A post office in memory that counts what is asked of it.
class FakeVim : public TVimProvider {
 public:
  // Tests change this to make a logon fail that worked before.
  std::string password = "secret";
  // enumerations goes up with each VIMEnumerateMessages call, including the last one that finds
  // nothing.
  int sessions_tried = 0, container_fails = 0, enumerations = 0;
  std::vector<FakeMessage> messages;

  int32_t VIMInitialize() override { return 0; }
  void VIMTerminate() override {}
  int32_t VIMGetDefaultSessionInfo(std::string* path, std::string* name) override {
    *path = "\\\\po\\ccmail";
    *name = "ann";
    return 0;
  }
  int32_t VIMOpenSession(const std::string& path, const std::string& name, const std::string& pw, int32_t version,
                         int32_t charset, uint64_t* session) override {
    ++sessions_tried;
    // Also pins the version and character set the system must pass. The 7 comes back in the text
    // of VIMStatusText as "status 7".
    if (version != 100 || charset != 16 || path.empty() || name != "ann" || pw != password) return 7;
    *session = 42;
    return 0;
  }
  int32_t VIMCloseSession(uint64_t) override { return 0; }
  void VIMStatusText(uint64_t, int32_t status, std::string* text, std::string* extended) override {
    *text = "status " + std::to_string(status);
    *extended = "bad password";
  }
  int32_t VIMOpenMessageContainer(uint64_t session, const std::string& name, uint64_t* c) override {
    // Accepts only the session number handed out by VIMOpenSession and an empty container name.
    if (container_fails || session != 42 || !name.empty()) return 9;
    *c = 5;
    return 0;
  }
  int32_t VIMCloseMessageContainer(uint64_t) override { return 0; }
  int32_t VIMEnumerateMsgAttrValues(uint64_t, int32_t attr, uint64_t* position, int32_t count, size_t,
                                    std::vector<std::string>* values) override {
    if (attr != kVimAttrFolder) return 1;
    // Collects each folder name once, in the order of first appearance, since many messages share
    // a folder.
    std::vector<std::string> seen;
    for (const FakeMessage& m : messages)
      if (std::find(seen.begin(), seen.end(), m.folder) == seen.end()) seen.push_back(m.folder);
    for (size_t i = *position; i < seen.size() && static_cast<int32_t>(values->size()) < count; ++i)
      values->push_back(seen[i]);
    return 0;
  }
  int32_t VIMEnumerateMessages(uint64_t, uint64_t* position, int32_t count, int32_t filter_attr,
                               const std::string& folder, std::vector<TVimMessageEntry>* out) override {
    if (filter_attr != kVimAttrFolder) return 1;
    ++enumerations;
    // The position counts all messages, not just matching ones, so other folders' messages are
    // passed over within the same call. An empty result with status 0 marks the end.
    while (*position < messages.size() && static_cast<int32_t>(out->size()) < count) {
      const size_t i = (*position)++;
      // The reference is the message's index plus 1000; VIMOpenMessage hands it on as the message
      // handle, and the later calls subtract 1000 again.
      if (messages[i].folder == folder) out->push_back({i + 1000, messages[i].subject, messages[i].date});
    }
    return 0;
  }
  int32_t VIMOpenMessage(uint64_t, uint64_t ref, uint64_t* message) override {
    if (ref < 1000 || ref - 1000 >= messages.size()) return 3;
    *message = ref;
    return 0;
  }
  int32_t VIMGetMessageHeader(uint64_t message, int32_t attr, size_t size, std::string* value) override {
    const FakeMessage& m = messages[message - 1000];
    if (attr == kVimAttrSubject) {
      *value = m.subject;
    } else if (attr == kVimAttrSender) {
      // The record is filled with zeros first, so the name and the address put at their offsets
      // are each zero-terminated, as the system expects.
      value->assign(size, '\0');
      value->replace(kVimSenderName, m.sender_name.size(), m.sender_name);
      value->replace(kVimSenderAddress, m.sender_address.size(), m.sender_address);
    } else {
      return 1;
    }
    return 0;
  }
  int32_t VIMEnumerateMessageRecipients(uint64_t message, int32_t cls, uint64_t* position,
                                        TVimRecipient* out) override {
    const FakeMessage& m = messages[message - 1000];
    auto it = m.recipients.find(cls);
    // A non-zero status is the only end signal here, which is what the system's read-ahead loop
    // waits for.
    if (it == m.recipients.end() || *position >= it->second.size()) return 1;
    *out = it->second[(*position)++];
    return 0;
  }
  int32_t VIMEnumerateMessageItems(uint64_t message, int32_t count, std::vector<uint64_t>* items) override {
    const FakeMessage& m = messages[message - 1000];
    for (size_t i = 0; i < m.items.size() && static_cast<int32_t>(i) < count; ++i) items->push_back(i);
    return 0;
  }
  int32_t VIMGetMessageItem(uint64_t message, uint64_t item, const std::string& form, size_t room,
                            std::string* data) override {
    if (form != "VIM_TEXT") return 1;
    *data = messages[message - 1000].items[item].substr(0, room);
    return 0;
  }
  int32_t VIMCloseMessage(uint64_t) override { return 0; }
};

// Installs a fresh fake for each test. No login hook is set here, so a logon with a wrong or empty
// password is cancelled unless the test adds one.
class VimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_shared<FakeVim>();
    FakeMessage m;
    m.folder = "Inbox";
    m.subject = "Budget";
    m.date = VimDate(2006, 1, 5, 14, 20, 30);
    m.sender_name = "Bob";
    m.sender_address = "bob@po";
    // Two recipients in one class and one in another cover both the continuation line and the
    // single line; Bcc is left out to show that no label appears for it.
    m.recipients[kVimClassTo] = {{"Ann", "ann@po"}, {"Carl", "carl@po"}};
    m.recipients[kVimClassCc] = {{"Dora", "dora@po"}};
    // Two items show that they are joined with nothing added between them.
    m.items = {"first item\r\n", "second"};
    fake_->messages.push_back(m);
    SetVimProvider(fake_);
    // Boxes are recorded instead of shown, which keeps the run from waiting for a click and lets
    // tests count them.
    old_box_ = plat::SetMessageBoxHook([this](plat::HWND, const char* t, const char*, unsigned) {
      boxes_.push_back(t);
      return plat::IDOK;
    });
  }
  void TearDown() override {
    // Provider, login hook and box hook are process-wide and would otherwise reach into the next
    // test; the login hook captures locals of the test by reference.
    SetVimProvider(nullptr);
    SetVimLoginHook(nullptr);
    plat::SetMessageBoxHook(old_box_);
  }
  // Reads the stored logon directly from the registry; a missing key or value gives an empty
  // string.
  std::string AutoLogon() {
    plat::RegKey k;
    std::string v;
    if (k.Open(plat::RegRoot::kCurrentUser, "Software\\KELM\\Mail", plat::kRegRead) == plat::kRegOk)
      k.ReadString("AutoLogon", &v);
    return v;
  }
  std::shared_ptr<FakeVim> fake_;
  std::vector<std::string> boxes_;
  plat::MessageBoxHook old_box_;
};

TEST_F(VimTest, WithoutTheLibraryTheSystemIsUnavailable) {
  // With no provider the logon turns to LoadVimLibrary, and the test expects that to yield
  // nothing.
  SetVimProvider(nullptr);
  auto s = NewVimMailSystem(kVim);
  EXPECT_FALSE(s->Logon({}));
  EXPECT_FALSE(s->LoggedOn);
  // The list must be an empty object, not null, as it is used without a check.
  EXPECT_EQ(s->GetFolderList()->Count(), 0);
}

// The default session info has no password, so the first attempt fails and the dialog supplies it.
// The second system then logs on at its first attempt from the stored value.
TEST_F(VimTest, DialogThenAutoLogonSkipsIt) {
  int dialogs = 0;
  SetVimLoginHook([&](TVimLoginValues* v) {
    ++dialogs;
    EXPECT_EQ(v->Name, "ann");
    EXPECT_EQ(v->Path, "\\\\po\\ccmail");
    v->Password = "secret";
    v->Remember = true;
    return true;
  });
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(boxes_.empty());  // the first failure goes straight to the dialog
  const std::string stored = AutoLogon();
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("secret"), std::string::npos);  // not in the clear
  s->Logoff();
  // Remembered: no dialog.
  auto again = NewVimMailSystem(kVim);
  ASSERT_TRUE(again->Logon({}));
  EXPECT_EQ(dialogs, 1);
  again->Logoff();
}

TEST_F(VimTest, UntickingRememberClearsTheValueAndCancelFails) {
  TVimLoginValues v{"ann", "secret", "\\\\po\\ccmail", true};
  plat::RegKey k;
  ASSERT_EQ(k.Create(plat::RegRoot::kCurrentUser, "Software\\KELM\\Mail"), plat::kRegOk);
  // Stores a logon that unscrambles well but has the wrong password. The run is then: "wrong"
  // fails silently, first dialog, "still wrong" fails with a box, second dialog, "secret" opens.
  // That makes two dialogs and one box.
  ASSERT_EQ(k.WriteString("AutoLogon", ScrambleVimLogon({"ann", "wrong", "\\\\po\\ccmail", true})), plat::kRegOk);
  int dialogs = 0;
  SetVimLoginHook([&](TVimLoginValues* in) {
    ++dialogs;
    if (dialogs == 1) {
      EXPECT_TRUE(in->Remember);  // shown as remembered
    }
    in->Password = dialogs == 1 ? "still wrong" : "secret";
    in->Remember = false;
    return true;
  });
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  EXPECT_EQ(dialogs, 2);
  // From the second failure on the status text comes first.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "status 7\r\rbad password");
  // The last dialog turned Remember off, so the successful logon replaced the stored value with an
  // empty string.
  EXPECT_EQ(AutoLogon(), "");
  s->Logoff();
  SetVimLoginHook([](TVimLoginValues*) { return false; });
  // With nothing remembered, the attempt is made with an empty password and fails, which brings up
  // the hook that cancels.
  fake_->password = "other";
  auto c = NewVimMailSystem(kVim);
  EXPECT_FALSE(c->Logon({}));
  // No hook at all (a program without the dialog): the same as Cancel.
  SetVimLoginHook(nullptr);
  EXPECT_FALSE(c->Logon({}));
  TVimLoginValues back;
  EXPECT_TRUE(UnscrambleVimLogon(ScrambleVimLogon(v), &back));
  EXPECT_EQ(back.Password, "secret");
  // Refused on two counts: three characters are not whole pairs, and none of them is a hex digit.
  EXPECT_FALSE(UnscrambleVimLogon("XYZ", &back));
}

TEST_F(VimTest, ListingAndRenderedText) {
  SetVimLoginHook([](TVimLoginValues* v) {
    v->Password = "secret";
    return true;
  });
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  auto list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetFolder(0)->Name, "Inbox");
  const auto items = ListFolder(*s, "", "Inbox", false);
  ASSERT_EQ(items.size(), 1u);
  // The 21 characters are the 5 of the prefix, 5 of the folder, 3 for the separator with its
  // spaces, 6 of the subject and 2 spaces. What follows, with the key, is left out of the
  // comparison.
  EXPECT_EQ(items[0].DocName.substr(0, 21), "Vim: Inbox \xB7 Budget  ");
  EXPECT_EQ(items[0].Size, 100000);
  const int32_t dos = static_cast<int32_t>(plat::PackDosTime({2006, 1, 5, 14, 20, 30}));
  EXPECT_EQ(items[0].Date, dos);
  int32_t size = 0, date = 0;
  ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
  EXPECT_EQ(date, dos);
  // The literals are split after "\x0E" because a hex escape takes every hex digit that follows:
  // joined to "Date" or "Cc", it would swallow their first letters.
  const std::string text = std::string("From: Bob   (bob@po)\x0E") + "Date: Jan 05, 2006,  02:20:30 PM\x0E" +
                           "To: Ann   (ann@po)\r\n    Carl   (carl@po)\x0E" + "Cc: Dora   (dora@po)\x0E" +
                           "Subject: Budget\x0E\r\n" + "first item\r\nsecond";
  EXPECT_EQ(size, static_cast<int32_t>(text.size()));
  // Read as codes, each "\r\n" arrives as a zero followed by "\r", and the end as 0x1A. The zeros
  // are added as single characters because a zero inside a literal would end the string there.
  EXPECT_EQ(ReadAllCodes(*s), std::string("From: Bob   (bob@po)\x0E") + "Date: Jan 05, 2006,  02:20:30 PM\x0E" +
                                  "To: Ann   (ann@po)" + '\0' + "\r    Carl   (carl@po)\x0E" +
                                  "Cc: Dora   (dora@po)\x0E" + "Subject: Budget\x0E" + '\0' + "\r" +
                                  "first item" + '\0' + "\r" + "second\x1A");
  s->CloseMessage();
  // Closing again with no message open must do no harm.
  s->CloseMessage();
  // The key is well formed but stands for date 1 and hash 0, which no message has, so the cache
  // search fails.
  EXPECT_FALSE(s->OpenMessage("Vim: Inbox \xB7 Budget   [0000000100000000]", size, date));
  // Here the key is that of a real message, but without the separator no folder can be cut from
  // the name.
  EXPECT_FALSE(s->OpenMessage("Vim: no separator   [" + ExtractMailDocKey(items[0].DocName) + "]", size, date));
}

TEST_F(VimTest, EqualKeysOpenTheFirstAndTheCacheHoldsAFolderOnce) {
  SetVimLoginHook([](TVimLoginValues* v) {
    v->Password = "secret";
    return true;
  });
  // The copy differs only in its sender, which is not part of the key, so both messages get the
  // same document name.
  FakeMessage twin = fake_->messages[0];
  twin.sender_name = "Twin";
  fake_->messages.push_back(twin);
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  const auto items = ListFolder(*s, "", "Inbox", false);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].DocName, items[1].DocName);
  int32_t size = 0, date = 0;
  // Taken after the listing, which makes enumeration calls of its own.
  const int before = fake_->enumerations;
  // The name came from the second row, yet the first message opens, because the search stops at
  // the first equal key.
  ASSERT_TRUE(s->OpenMessage(items[1].DocName, size, date));
  EXPECT_EQ(ReadAllCodes(*s).substr(0, 9), "From: Bob");
  ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
  // Two open calls, one walk of the folder (three enumerations: two rows and the end).
  EXPECT_EQ(fake_->enumerations - before, 3);
}

TEST_F(VimTest, OnlyTheFirst8192MessagesOfAFolderOpen) {
  SetVimLoginHook([](TVimLoginValues* v) {
    v->Password = "secret";
    return true;
  });
  FakeMessage m = fake_->messages[0];
  fake_->messages.clear();
  // One message more than the cache holds: indexes 0 to 8191 are cached and 8192 is not.
  for (int i = 0; i < 8193; ++i) {
    // All the dates are equal, so only the subject hash tells these messages apart.
    m.subject = "Note " + std::to_string(i);
    fake_->messages.push_back(m);
  }
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  TMailHeader h;
  std::string first, last;
  int n = 0;
  // The listing does not use the cache, so it must return all 8193.
  for (bool more = s->FindFirstHeader("", "Inbox", h, false); more; more = s->FindNextHeader(h, false)) {
    if (n == 0) first = h.DocName;
    last = h.DocName;
    ++n;
  }
  ASSERT_EQ(n, 8193);
  int32_t size = 0, date = 0;
  EXPECT_TRUE(s->OpenMessage(first, size, date));
  // The last message was listed and has a valid name, but the walk that fills the cache stops just
  // before it.
  EXPECT_FALSE(s->OpenMessage(last, size, date));
}

}  // namespace
}  // namespace kelm::mail
