// An index whose KELM.MAL names an internet mailbox is filled from it by the
// real mail-store library: every message is a document, words of decoded
// bodies, headers and text attachments are found, binary attachments give no
// words, found messages open with their hits marked, attachments open as
// documents of their own, and UPDATE follows appended and deleted messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_document.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/base64_text.h"
#include "tests/support/file_caps.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;
namespace fs = std::filesystem;


// A word of letters only for a number: the tokenizer keeps it whole.
std::string Tag(int n) {
  std::string s;
  do {
    s += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n);
  return s;
}

// Message n of the test's mailbox; every fourth kind of MIME structure.
std::string Message(int n) {
  const std::string t = Tag(n);
  std::string m = "From sender" + std::to_string(n) + "@example.org Thu Jan  5 10:20:30 2006\n";
  m += "From: Sender <sender@example.org>\nTo: crew@example.org\nSubject: report subj" + t + "\n";
  m += "MIME-Version: 1.0\n";
  switch (n % 4) {
    case 0:  // quoted-printable: the word is cut by a soft line break
      m += "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
      m += "common tally qp=\nsplit" + t + " caf=C3=A9\n";
      break;
    case 1:  // alternative: the plain text is the body
      m += "Content-Type: multipart/alternative; boundary=alt\n\n--alt\nContent-Type: text/plain\n\n";
      m += "common tally plain" + t + "\n--alt\nContent-Type: text/html\n\n<p>htmlonly" + t + "</p>\n--alt--\n";
      break;
    case 2: {  // a text attachment in base64 and a binary one
      // A short text without a line end, which detection would not call text.
      const std::string words = "attach" + t + " inside";
      const std::string enc = kelm::test::Base64_Text(words);
      m += "Content-Type: multipart/mixed; boundary=mix\n\n--mix\nContent-Type: text/plain\n\ncommon tally mixed\n";
      m += "--mix\nContent-Type: text/plain; name=\"notes" + t + ".txt\"\nContent-Disposition: attachment; filename=\"notes" +
           t + ".txt\"\nContent-Transfer-Encoding: base64\n\n" + enc + "\n";
      m += "--mix\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=blob.bin\n"
           "Content-Transfer-Encoding: base64\n\nAAAAZZZZZZZZAAAAZZZZZZZZAAAAZZZZZZZZ\n--mix--\n";
      break;
    }
    default:  // a body in Latin-1
      m += "Content-Type: text/plain; charset=iso-8859-1\n\ncommon tally latin na\xEFve" + t + "\n";
  }
  return m + "\n";
}

class MboxIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("mboxindex");
    mail_ = kelm::test::MakeTempDir("mail");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    std::string mail_dir = WinPath(mail_);
    mail_dir.pop_back();
    kelm::test::WriteFile(dir_ + "/KELM.MAL",
                          "[KELM INTERNET]\r\nDir=" + mail_dir + "\r\nFolders=*\r\nAttachments=1\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
    plat::SetModuleFolder(kelm::test::BinaryDir());
  }
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    plat::SetModuleFolder("");
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  void Run(const char* command) {
    if (!handle_) {
      TInstanceInfo info{};
      Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
      ASSERT_GT(handle_, 0) << Text(err_);
    }
    Close_Find(err_);
    Close_Database(err_);
    messages_.got.clear();
    messages_.counters.clear();
    ZUD_Function(command, err_);
    ASSERT_EQ(Text(err_), "") << Report();
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::string Report() const {
    std::string a;
    for (const auto& l : messages_.Report()) a += l + "\n";
    return a;
  }

  std::vector<std::string> Found(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    // Nothing found is an answer, not a fault.
    if (qrb.documents > 0 || Text(err_).find("No references") == std::string::npos) {
      EXPECT_EQ(Text(err_), "") << query;
    }
    err_[0] = 0;
    std::vector<std::string> names;
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      TDocumentSummary s;
      Get_Document_Record(n, &s, err_);
      names.push_back(Text(s.location, sizeof s.location));
    }
    return names;
  }

  // The lines of found document n, and its format.
  std::vector<std::string> Lines(int32_t n, int16_t* format) {
    int16_t h = 0;
    auto out = kelm::e2e::Document_Lines(n, err_, format, &h);
    EXPECT_GT(h, 0) << Text(err_);
    return out;
  }

  std::string dir_, mail_;
  char* old_ = nullptr;
  plat::HWND window_ = 0;
  kelm::e2e::HostMessages messages_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

bool Marked(const std::vector<std::string>& lines, const std::string& word) {
  for (const auto& l : lines)
    if (l.find("\x06" + word + "\x02") != std::string::npos) return true;
  return false;
}

TEST_F(MboxIndex, EveryMessageIsFoundByItsWordsAndOpensWithItsHitsMarked) {
  constexpr int kMessages = 1000;
  std::string box;
  for (int n = 0; n < kMessages; ++n) box += Message(n);
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("CREATE");
  EXPECT_EQ(Found("tally").size(), static_cast<size_t>(kMessages)) << Report();
  // A word cut by a quoted-printable soft break, a header word, a word of a
  // base64 text attachment, a word of a Latin-1 body.
  EXPECT_EQ(Found("qpsplit" + Tag(40)).size(), 1u);
  EXPECT_EQ(Found("subj" + Tag(41)).size(), 1u);
  EXPECT_EQ(Found("na\xEFve" + Tag(43)).size(), 1u);
  const auto attached = Found("attach" + Tag(42));
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_NE(attached[0].find("(notes" + Tag(42) + ".txt)"), std::string::npos) << attached[0];
  // The plain text of an alternative is the body; its HTML copy says it again.
  EXPECT_EQ(Found("htmlonly" + Tag(41)).size(), 0u);
  // A binary attachment is no source of words.
  EXPECT_EQ(Found("AAAAZZZZZZZZAAAAZZZZZZZZAAAAZZZZZZZZ").size(), 0u);
  EXPECT_EQ(Found("blob").size(), static_cast<size_t>(kMessages / 4));  // its name is listed in the message

  // The found message opens from the mailbox with its hits marked.
  ASSERT_EQ(Found("qpsplit" + Tag(40)).size(), 1u);
  int16_t format = 0;
  auto lines = Lines(1, &format);
  EXPECT_EQ(format, 53);
  EXPECT_TRUE(Marked(lines, "qpsplit" + Tag(40))) << [&] { std::string a; for (auto& l : lines) a += l + "\n"; return a; }();
  // The attachment opens as a document of its own.
  ASSERT_EQ(Found("attach" + Tag(42)).size(), 1u);
  lines = Lines(1, &format);
  EXPECT_TRUE(Marked(lines, "attach" + Tag(42)));
  EXPECT_NE(format, 53);
  // Every temporary copy of an attachment is gone again (the lock of this
  // process's folder stays while it lives).
  const char* tmp = std::getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);
  for (const auto& e : fs::recursive_directory_iterator(tmp))
    EXPECT_FALSE(e.is_regular_file() && e.path().string().find("kelmu-") != std::string::npos &&
                 e.path().filename() != ".lock")
        << e.path();
}

TEST_F(MboxIndex, UpdateFindsAppendedMessagesAndForgetsDeletedOnes) {
  std::string box;
  for (int n = 0; n < 40; ++n) box += Message(n);
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("CREATE");
  ASSERT_EQ(Found("tally").size(), 40u);
  for (int n = 40; n < 50; ++n) box += Message(n);
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("UPDATE");
  EXPECT_EQ(Found("tally").size(), 50u) << Report();
  for (int n = 40; n < 50; ++n) EXPECT_EQ(Found("subj" + Tag(n)).size(), 1u) << n;
  // Five messages go from the middle: the later ones move, and their new
  // positions are new keys.
  box.clear();
  std::set<int> kept;
  for (int n = 0; n < 50; ++n)
    if (n < 20 || n >= 25) box += Message(n), kept.insert(n);
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("UPDATE");
  EXPECT_EQ(Found("tally").size(), 45u) << Report();
  for (int n = 0; n < 50; ++n) EXPECT_EQ(Found("subj" + Tag(n)).size(), kept.count(n)) << n;
}

TEST_F(MboxIndex, AMemberOfAnAttachedArchiveOpensFromTheMailbox) {
  kelm::test::ZipWriter w;
  w.Add(kelm::test::ZipEntry("logs/gauge.txt", "wallaby readings at the weir\r\n", 8));
  std::string box = Message(1);
  box += "From z Thu Jan  5 10:20:30 2006\nSubject: logs\nContent-Type: multipart/mixed; boundary=L\n\n"
         "--L\nContent-Type: text/plain\n\ncommon tally zipped\n--L\nContent-Type: application/zip\n"
         "Content-Disposition: attachment; filename=logs.zip\nContent-Transfer-Encoding: base64\n\n" +
         kelm::test::Base64_Text(w.Build()) + "\n--L--\n";
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII ZIP\r\n");
  Run("CREATE");
  const auto found = Found("wallaby");
  ASSERT_EQ(found.size(), 1u) << Report();
  EXPECT_NE(found[0].find("LOGS\\GAUGE.TXT"), std::string::npos) << found[0];
  int16_t format = 0;
  EXPECT_TRUE(Marked(Lines(1, &format), "wallaby"));
}

TEST_F(MboxIndex, ATruncatedOrGarbageMailboxIsIndexedAsFarAsItGoes) {
  std::string box = Message(0) + Message(1);
  box += "From x Thu Jan  5 10:20:30 2006\nSubject: cut subjtruncated\nContent-Type: multipart/mixed; boundary=q\n\n"
         "--q\nContent-Type: text/plain\n\ncommon tally trailing";
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  std::string junk = "From \xFF\xFE";
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  kelm::test::WriteFile(mail_ + "/Junk", junk);
  Run("CREATE");
  EXPECT_EQ(Found("tally").size(), 3u) << Report();
  EXPECT_EQ(Found("trailing").size(), 1u);
}

// A mailbox that cannot be read is not a mailbox emptied: UPDATE keeps its
// messages as indexed and says why, and with no other source ends with the
// error of a run that could index nothing, leaving the index as it was.
TEST_F(MboxIndex, UpdateKeepsTheMessagesOfAMailboxItCannotRead) {
  struct Case {
    const char* what;
    std::function<void()> harm;  // on a sound mail folder of one mailbox
    std::function<void()> mend;
    const char* line;  // the start of the report line that must come
    bool fails;        // nothing else could be read: the run ends in error
    const char* cause = "";  // words of that line naming why
  };
  const std::string moved = mail_ + ".away";
  const Case cases[] = {
      {"the mail folder is gone", [&] { fs::rename(mail_, moved); }, [&] { fs::rename(moved, mail_); },
       "E-Mail: no mail folder could be opened", true},
      {"the mail folder may not be listed",
       [&] { fs::permissions(mail_, fs::perms::none); }, [&] { fs::permissions(mail_, fs::perms::owner_all); },
       "E-Mail: no mail folder could be opened", true},
      {"KELM.MAL may not be read",
       [&] { fs::permissions(dir_ + "/KELM.MAL", fs::perms::none); },
       [&] { fs::permissions(dir_ + "/KELM.MAL", fs::perms::owner_read | fs::perms::owner_write); },
       "E-Mail: no mail folder could be opened", true, "KELM.MAL (no permission to read it)"},
      {"the mailbox may not be read",
       [&] { fs::permissions(mail_ + "/Inbox", fs::perms::none); },
       [&] { fs::permissions(mail_ + "/Inbox", fs::perms::owner_read | fs::perms::owner_write); },
       "E-Mail folder not read whole", false},
  };
  std::string box;
  for (int n = 0; n < 8; ++n) box += Message(n);
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  kelm::test::WriteFile(mail_ + "/Outbox", Message(20));
  Run("CREATE");
  ASSERT_EQ(Found("tally").size(), 9u) << Report();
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
    if (c.fails) EXPECT_NE(Text(err_).find("Nothing could be indexed"), std::string::npos) << Text(err_) << Report();
    else EXPECT_EQ(Text(err_), "") << Report();
    bool said = false;
    for (const auto& l : messages_.Report()) said |= l.rfind(c.line, 0) == 0 && l.find(c.cause) != std::string::npos;
    EXPECT_TRUE(said) << Report();
    c.mend();
    err_[0] = 0;
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
    EXPECT_EQ(Found("tally").size(), 9u) << Report();
  }

  // Beside a source that reads, the run succeeds and keeps the mail it
  // could not read; another mailbox that reads is updated.
  const std::string docs = kelm::test::MakeTempDir("plain");
  kelm::test::WriteFile(docs + "/a.txt", "plainword\r\n");
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII " + WinPath(docs) + "*.TXT\r\n");
  Run("UPDATE");
  ASSERT_EQ(Found("plainword").size(), 1u) << Report();
  EXPECT_EQ(messages_.counters.count(KELM_SCAN_SOURCES_NOT_READ), 0u) << "a whole run said it was partial";
  fs::permissions(mail_ + "/Inbox", fs::perms::none);
  kelm::test::WriteFile(mail_ + "/Outbox", Message(20) + Message(21));
  {
    const kelm::test::WithoutFileCapabilities as_a_user;
    Run("UPDATE");
  }
  bool said = false;
  for (const auto& l : messages_.Report()) said |= l.rfind("E-Mail folder not read whole", 0) == 0;
  EXPECT_TRUE(said) << Report();
  // The run tells its host that it was partial, and its last line says what it missed.
  EXPECT_EQ(messages_.counters[KELM_SCAN_SOURCES_NOT_READ], 1) << Report();
  ASSERT_FALSE(messages_.Report().empty());
  EXPECT_EQ(messages_.Report().back().rfind("Not read whole - 1 source, its indexed documents kept: ", 0), 0u) << messages_.Report().back();
  EXPECT_NE(messages_.Report().back().find("E-Mail folder not read whole"), std::string::npos) << messages_.Report().back();
  EXPECT_EQ(Found("tally").size(), 10u) << Report();
  EXPECT_EQ(Found("subj" + Tag(21)).size(), 1u);
  // Once it reads again, what it no longer holds goes.
  fs::permissions(mail_ + "/Inbox", fs::perms::owner_read | fs::perms::owner_write);
  kelm::test::WriteFile(mail_ + "/Inbox", Message(0));
  Run("UPDATE");
  EXPECT_EQ(Found("tally").size(), 3u) << Report();
  fs::remove_all(docs);
}

// A mailbox deleted from a mail folder that lists is a removal, the last one
// too: its messages go, as those of one of two mailboxes do; the run says the
// store holds no folder, and it read every source.
TEST_F(MboxIndex, TheLastMailboxDeletedRemovesItsMessages) {
  kelm::test::WriteFile(mail_ + "/Inbox", Message(0) + Message(1));
  kelm::test::WriteFile(mail_ + "/Outbox", Message(3));
  Run("CREATE");
  ASSERT_EQ(Found("tally").size(), 3u) << Report();
  fs::remove(mail_ + "/Outbox");
  Run("UPDATE");
  EXPECT_EQ(Found("tally").size(), 2u) << Report();
  fs::remove(mail_ + "/Inbox");
  Run("UPDATE");
  EXPECT_TRUE(Found("tally").empty()) << Report();
  bool said = false;
  for (const auto& l : messages_.Report()) said |= l.rfind("E-Mail: no mail folder found", 0) == 0;
  EXPECT_TRUE(said) << Report();
  EXPECT_EQ(messages_.counters.count(KELM_SCAN_SOURCES_NOT_READ), 0u) << Report();
}

// An UPDATE that finds most documents changed makes the index again, but
// not while a source it cannot read keeps its documents: a rebuild would
// hold only what it read.
TEST_F(MboxIndex, NoRebuildDropsTheMailItCouldNotRead) {
  kelm::test::WriteFile(mail_ + "/Inbox", Message(0));
  const std::string docs = kelm::test::MakeTempDir("many");
  for (int i = 0; i < 20; ++i) kelm::test::WriteFile(docs + "/d" + std::to_string(i) + ".txt", "oldword\r\n");
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII " + WinPath(docs) + "*.TXT\r\n");
  Run("CREATE");
  ASSERT_EQ(Found("tally").size(), 1u) << Report();
  for (int i = 0; i < 20; ++i) {
    const std::string f = docs + "/d" + std::to_string(i) + ".txt";
    kelm::test::WriteFile(f, "newword\r\n");
    fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(2));
  }
  fs::permissions(mail_ + "/Inbox", fs::perms::none);
  kelm::test::WriteFile(mail_ + "/Outbox", Message(3));
  {
    const kelm::test::WithoutFileCapabilities as_a_user;
    Run("UPDATE");
  }
  fs::permissions(mail_ + "/Inbox", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Found("newword").size(), 20u) << Report();
  EXPECT_TRUE(Found("oldword").empty());
  // The unread Inbox's message is kept beside the new Outbox's.
  EXPECT_EQ(Found("tally").size(), 2u) << Report();
  for (const auto& l : messages_.Report()) EXPECT_EQ(l.find("the index is made again"), std::string::npos) << l;
  fs::remove_all(docs);
}

// An attachment's name written as encoded words that decode to a quote is
// its whole name, not the part before the quote; a quoted pair or a bare
// quote in a name is kept too.
TEST_F(MboxIndex, AQuoteInAnAttachmentsNameIsKept) {
  std::string m = "From a@example.org Thu Jan  5 10:20:30 2006\nFrom: a@example.org\nSubject: quotes\n";
  m += "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"BB\"\n\n--BB\nContent-Type: text/plain\n\nbody\n";
  const char* names[] = {"filename=\"=?utf-8?q?w=22.txt?=\"", "filename=\"z\\\".txt\"", "filename=x\".txt"};
  const char* words[] = {"quoteone", "quotetwo", "quotethree"};
  for (int i = 0; i < 3; ++i)
    m += std::string("--BB\nContent-Type: text/plain\nContent-Disposition: attachment; ") + names[i] + "\n\n" + words[i] + "\n";
  m += "--BB--\n";
  kelm::test::WriteFile(mail_ + "/Inbox", m);
  Run("CREATE");
  const char* shown[] = {"(w\".txt)", "(z\".txt)", "(x\".txt)"};
  for (int i = 0; i < 3; ++i) {
    const auto found = Found(words[i]);
    ASSERT_EQ(found.size(), 1u) << words[i] << Report();
    EXPECT_NE(found[0].find(shown[i]), std::string::npos) << found[0];
  }
}

// A CREATE that cannot read a mailbox has nothing of it to keep, and says so
// in those words: its lines name the mailbox and the run was partial.
TEST_F(MboxIndex, ACreateThatCannotReadAMailboxSaysNothingOfItIsKept) {
  kelm::test::WriteFile(mail_ + "/Inbox", Message(0));
  kelm::test::WriteFile(mail_ + "/Outbox", Message(3));
  fs::permissions(mail_ + "/Inbox", fs::perms::none);
  {
    const kelm::test::WithoutFileCapabilities as_a_user;
    Run("CREATE");
  }
  fs::permissions(mail_ + "/Inbox", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Found("tally").size(), 1u) << Report();
  bool said = false;
  for (const auto& l : messages_.Report()) {
    EXPECT_EQ(l.find("kept"), std::string::npos) << l;
    said |= l == "E-Mail folder not read whole: Inbox";
  }
  EXPECT_TRUE(said) << Report();
  EXPECT_EQ(messages_.counters[KELM_SCAN_SOURCES_NOT_READ], 1);
  EXPECT_EQ(messages_.Report().back().rfind("Not read whole - 1 source (nothing of it indexed): ", 0), 0u)
      << messages_.Report().back();
}

// A pipe, or a link to a device, where a mailbox could be is never opened
// (a read would wait or never end) and not passed over in silence: its line
// says it was not read, the run says it was partial, and the mailbox beside
// it is read.
TEST_F(MboxIndex, APipeOrDeviceInTheMailFolderIsSaidNotRead) {
  kelm::test::WriteFile(mail_ + "/Inbox", Message(0));
  ASSERT_EQ(mkfifo((mail_ + "/Pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", mail_ + "/Zero");
  Run("CREATE");
  EXPECT_EQ(Found("tally").size(), 1u) << Report();
  std::set<std::string> said;
  for (const auto& l : messages_.Report())
    if (l.rfind("E-Mail folder not read whole: ", 0) == 0) said.insert(l.substr(30));
  EXPECT_EQ(said, (std::set<std::string>{"Pipe", "Zero"})) << Report();
  EXPECT_EQ(messages_.counters[KELM_SCAN_SOURCES_NOT_READ], 2);
}

// A multipart message whose delimiter lines do not match its boundary keeps
// its body as text (as the common mail libraries read it), in every form the
// mismatch takes; a zero byte in a message is no glue between words.
TEST_F(MboxIndex, ABodyWhoseBoundaryMatchesNoDelimiterIsReadAsText) {
  const char* const bodies[] = {
      // delimiters of another boundary
      "Content-Type: multipart/mixed; boundary=\"abc\"\n\n--xyz\nContent-Type: text/plain\n\nbodyword0\n--xyz--\n",
      // no delimiter at all
      "Content-Type: multipart/alternative; boundary=zzz\n\nbodyword1 on its own\n",
      // a boundary parameter cut off
      "Content-Type: multipart/mixed; boundary=\n\n--q\nContent-Type: text/plain\n\nbodyword2\n--q--\n",
  };
  std::string box;
  int n = 0;
  for (const char* b : bodies)
    box += "From a@example.org Thu Jan  5 10:20:30 2006\nFrom: a@example.org\nSubject: broken" + std::to_string(n++) +
           "\nMIME-Version: 1.0\n" + b + "\n";
  // A zero byte between two words of the subject keeps them apart.
  box += std::string("From a@example.org Thu Jan  5 10:20:30 2006\nSubject: zero") + '\0' + "apartword\n\nzerobody\n\n";
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("CREATE");
  EXPECT_EQ(Found("apartword").size(), 1u) << Report();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(Found("broken" + std::to_string(i)).size(), 1u) << i << Report();
    EXPECT_EQ(Found("bodyword" + std::to_string(i)).size(), 1u) << i << Report();
  }
}

// A header of many lines or a field of megabytes is read in bounded memory:
// the fields past the bound are passed over, the subject is cut, and the body
// after them is indexed.
TEST_F(MboxIndex, AHugeHeaderKeepsTheBodyAfterIt) {
  std::string box = "From a@example.org Thu Jan  5 10:20:30 2006\nFrom: a@example.org\nSubject: manylines\n";
  for (int i = 0; i < 300000; ++i) box += "X-Filler-" + std::to_string(i) + ": a header value\n";
  box += "\nbodyafterheader text\n\n";
  box += "From b@example.org Thu Jan  5 10:20:30 2006\nFrom: b@example.org\nSubject: foldedsubj";
  for (int i = 0; i < 300000; ++i) box += "\n folded";
  box += "\n\nbodyafterfold text\n";
  kelm::test::WriteFile(mail_ + "/Inbox", box);
  Run("CREATE");
  EXPECT_EQ(Found("manylines").size(), 1u) << Report();
  EXPECT_EQ(Found("bodyafterheader").size(), 1u) << Report();
  EXPECT_EQ(Found("foldedsubj").size(), 1u) << Report();
  EXPECT_EQ(Found("bodyafterfold").size(), 1u) << Report();
  // Each cut header is said with its message, as the .eml road says it.
  int said = 0;
  for (const auto& l : messages_.Report()) said += l.find("header cut, fields past 64 KB") != std::string::npos;
  EXPECT_EQ(said, 2) << Report();
}

}  // namespace
