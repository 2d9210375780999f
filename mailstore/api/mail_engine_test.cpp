// The engine with the real mail-store library: an index folder whose KELM.MAL
// selects the folders of a fake mail system is created, its items and an
// attachment are found, and a found item opens from the store with its hits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "mailstore/test_support/fake_mail_module.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;

constexpr int kInternet = 4;

// Host_Proc runs as a plain callback without the fixture, so it reaches the vectors through these
// pointers. Null means that nothing is collected; the owner must set them back to null before its
// vector goes away.
std::vector<std::string>* g_lines = nullptr;
std::vector<std::string>* g_sent = nullptr;  // every message the clock does not decide

// Takes the engine's messages: the first byte tells the kind and the text follows. Kind 'M' goes
// to g_lines for the failure reports, and g_sent gets the kind letter together with the text, so
// that two runs can be compared message by message.
plat::LRESULT Host_Proc(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  const char* b = reinterpret_cast<const char*>(l);
  if (g_lines && b[0] == 'M') g_lines->push_back(Text(b + 1, 255));
  // strchr also matches the terminating NUL, so a message whose first byte is 0 is left out along
  // with the four letters.
  if (g_sent && !std::strchr("FHBD", b[0])) g_sent->push_back(b[0] + Text(b + 1, 255));
  return 0;
}

// The call names no folder, so every test adds a folder first and its items right after it. The
// text goes with its length, and the same length serves as the item's size.
void AddItem(const std::string& subject, const std::string& key, const std::string& text, bool attachment = false) {
  fakemail_add_item(kInternet, subject.c_str(), key.c_str(), text.data(), text.size(), 0x34674A00,
                    static_cast<int32_t>(text.size()), attachment);
}

// Each test gets an index folder of its own and makes it the current folder; the fake mail systems
// are shared by the process and are reset in SetUp.
class MailEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    fakemail_reset();
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("mailengine");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    // "in*" selects Inbox and "sent" selects Sent although the case differs; a folder such as
    // Drafts matches neither and must stay out of the index.
    kelm::test::WriteFile(dir_ + "/KELM.MAL",
                          "[KELM INTERNET]\r\nDir=C:\\mail\r\nAttachments=1\r\nFolders=in*,sent\r\n");
    std::filesystem::create_directories(dir_ + "/notes");
    // One document that is not mail lets a test see that the rest of the folder is indexed
    // whatever the mail store does.
    kelm::test::WriteFile(dir_ + "/notes/n.txt", "a plain note about gannets\r\n");
    // CREATE is given no path, so the index folder has to be the current one before Create runs.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    g_lines = &lines_;
    window_ = plat::CreateWindow(&Host_Proc, nullptr);
    plat::SetModuleFolder(kelm::test::BinaryDir());
  }
  // The window goes after the instance that sends messages to it. The three closing calls run even
  // when a test has closed things itself, and their error text is not looked at. The old folder's
  // name was allocated by get_current_dir_name, so it is freed here after the last use.
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    g_lines = nullptr;
    plat::SetModuleFolder("");
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // Builds the index and then opens it for finding. A failed ASSERT leaves only this helper, not
  // the test that called it.
  void Create() {
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    ZUD_Function("CREATE", err_);
    ASSERT_EQ(Text(err_), "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  // Joins the collected 'M' lines, to be printed beside a failed check.
  std::string Report() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

  std::string dir_;
  char* old_ = nullptr;
  plat::HWND window_ = 0;
  std::vector<std::string> lines_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(MailEngine, TheFoldersKelmMalSelectsAreIndexedAndOpenFromTheStore) {
  fakemail_set_attachments(kInternet, 1);
  fakemail_add_folder(kInternet, "Inbox", "mail/Inbox");
  AddItem("Harbour survey", "mail/Inbox00000000", "From: ann\nSubject: Harbour survey\n\nquokka count\n");
  // The attachment's key is its message's key with "-1" added, and the last argument marks it as
  // an attachment.
  AddItem("Harbour survey (notes.txt)", "mail/Inbox00000000-1", "wombat soundings\r\n", true);
  fakemail_add_folder(kInternet, "Sent", "mail/Sent");
  AddItem("Lunch", "mail/Sent00000400", "Subject: Lunch\n\nsandwich order\n");
  fakemail_add_folder(kInternet, "Drafts", "mail/Drafts");
  AddItem("Unsent", "mail/Drafts00000000", "platypus draft\n");
  Create();
  EXPECT_EQ(fakemail_logons(kInternet), 1) << Report();
  const auto harbour = Found("quokka");
  ASSERT_EQ(harbour.size(), 1u) << Report();
  // Only the first 28 characters are compared, which is exactly the length of the expected text;
  // padding and the item's key follow in the name.
  EXPECT_EQ(harbour.begin()->substr(0, 28), "INet: Inbox - Harbour survey");
  EXPECT_EQ(Found("sandwich").size(), 1u);
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_TRUE(Found("platypus").empty());  // Drafts is not selected
  const auto attached = Found("wombat");
  ASSERT_EQ(attached.size(), 1u) << Report();
  EXPECT_NE(attached.begin()->find("notes.txt"), std::string::npos) << *attached.begin();

  // A found item opens from the store with its hits marked.
  ASSERT_EQ(Found("quokka").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  // Item 1 belongs to the latest find, which is why "quokka" is searched again after the other
  // queries.
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 53);
  bool marked = false;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    // A hit stands between the bytes 0x06 and 0x02 in the line; one marked line anywhere in the
    // document is enough.
    marked = marked || std::string(text).find("\x06quokka\x02") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  Close_Document(h, err_);
  EXPECT_GE(fakemail_opens(kInternet), 2);

  // The attachment's temporary file went after indexing; the systems were
  // logged off and freed with the library's last unload.
  Close_Database(err_);
  // Closed here rather than left to TearDown, because the logoff and the freeing can be counted
  // only once the library is unloaded.
  Close_Instance(err_);
  handle_ = 0;
  EXPECT_EQ(fakemail_logoffs(kInternet), 1);
  EXPECT_EQ(fakemail_created(), fakemail_destroyed());
  for (const auto& e : std::filesystem::recursive_directory_iterator(kelm::test::ScratchDir()))
    EXPECT_NE(e.path().filename().string().substr(0, 7), "fakeatt") << e.path();
}

// A real mailbox through the real library: CREATE with the engine's reading on
// its caller's thread alone and with 8 workers writes the same files and sends
// the same messages.
TEST_F(MailEngine, AMailboxIndexedWithOneWorkerAndWithEightGivesTheSameIndex) {
  fakemail_set_present(kInternet, 0);  // the library's own mailbox system
  std::string box;
  // The lengths differ from message to message: 30 words for message 0, 101 for message 1, and 69
  // for message 9, where 639 wraps at 600. Every eleventh word starts a new line.
  for (int i = 0; i < 60; ++i) {
    std::string words;
    for (int w = 0; w < 30 + (i * 71) % 600; ++w) words += (w % 11 == 10 ? "\n" : "") + std::to_string((i * 7 + w) % 97) + "tide ";
    box += "From ann@example.org Thu Jan  5 10:20:30 2006\nFrom: Ann <ann@example.org>\nSubject: Survey " +
           std::to_string(i) + "\nMIME-Version: 1.0\n";
    // The remainder picks one of three shapes, 20 messages each: a multipart one with an
    // attachment, an HTML one and a plain one. Each ends with an empty line ahead of the next
    // "From " line.
    if (i % 3 == 0) {
      box += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain; charset=iso-8859-1\n"
             "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9 " + words + "\n--b\n"
             "Content-Type: text/plain; name=notes.txt\nContent-Disposition: attachment; filename=notes.txt\n\n"
             "wombat soundings " + std::to_string(i) + "\n--b--\n\n";
    } else if (i % 3 == 1) {
      box += "Content-Type: text/html\n\n<p>harbour <b>pier</b> " + words + "</p>\n\n";
    } else {
      box += "\n" + words + "\n\n";
    }
  }
  std::filesystem::create_directories(dir_ + "/box");
  kelm::test::WriteFile(dir_ + "/box/Inbox", box);
  kelm::test::WriteFile(dir_ + "/KELM.MAL",
                        "[KELM INTERNET]\r\nDir=" + WinPath(dir_) + "\\box\r\nAttachments=1\r\nFolders=*\r\n");
  struct Run {
    std::vector<std::string> sent;
    std::string ixa, ixb, ixc;
  };
  // Runs one CREATE from nothing: the old index files are removed first, and KELM_THREADS is set
  // before the instance starts. The checks are EXPECT ones because ASSERT cannot be used in a
  // function that returns a value. The files are read after Close_Instance.
  const auto create = [&](const char* threads) {
    setenv("KELM_THREADS", threads, 1);
    for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC"}) std::filesystem::remove(dir_ + "/" + f);
    Run r;
    g_sent = &r.sent;
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    EXPECT_GT(handle_, 0) << Text(err_);
    ZUD_Function("CREATE", err_);
    EXPECT_EQ(Text(err_), "");
    Close_Instance(err_);
    handle_ = 0;
    g_sent = nullptr;
    unsetenv("KELM_THREADS");
    r.ixa = kelm::test::ReadFile(dir_ + "/KELM.IXA");
    r.ixb = kelm::test::ReadFile(dir_ + "/KELM.IXB");
    r.ixc = kelm::test::ReadFile(dir_ + "/KELM.IXC");
    // Created and last update; each record's dates indexed and confirmed.
    if (r.ixb.size() > 42) std::memset(r.ixb.data() + 34, 0, 8);
    // Records are 612 bytes; the two cleared fields lie at 464 and 472 in each, and the four bytes
    // between them are still compared.
    for (size_t at = 0; at + 612 <= r.ixc.size(); at += 612) {
      std::memset(r.ixc.data() + at + 464, 0, 4);
      std::memset(r.ixc.data() + at + 472, 0, 4);
    }
    return r;
  };
  const Run one = create("1");
  const Run eight = create("8");
  EXPECT_EQ(one.ixc.size(), size_t{612} * (60 + 20 + 1)) << "60 messages, 20 attachments, the note";
  // Compared as plain truth values, so a difference does not print whole binary files.
  EXPECT_TRUE(one.ixa == eight.ixa) << "KELM.IXA";
  EXPECT_TRUE(one.ixb == eight.ixb) << "KELM.IXB";
  EXPECT_TRUE(one.ixc == eight.ixc) << "KELM.IXC";
  ASSERT_EQ(one.sent.size(), eight.sent.size());
  // The equal counts checked just above keep the index within both lists; the loop stops at the
  // first message that differs.
  for (size_t i = 0; i < one.sent.size(); ++i) ASSERT_EQ(one.sent[i], eight.sent[i]) << i;
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  ASSERT_EQ(Text(err_), "");
  EXPECT_EQ(Found("wombat").size(), 20u);
  EXPECT_EQ(Found("pier").size(), 20u);
}

// The failed logon must not fail CREATE itself: Create also checks that the error text stays
// empty.
TEST_F(MailEngine, AStoreThatCannotLogOnIndexesNoMailAndTheRest) {
  fakemail_set_logon(kInternet, 0);
  fakemail_add_folder(kInternet, "Inbox", "mail/Inbox");
  AddItem("Harbour survey", "mail/Inbox00000000", "quokka count\n");
  Create();
  EXPECT_TRUE(Found("quokka").empty());
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
