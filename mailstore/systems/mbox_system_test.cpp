/*
 * Drives the internet mail system through its public interface: the tests write mailbox files into
 * a temporary folder, log a system on to it, list it, and compare names, dates and rendered texts
 * with what the files hold. The names that a listing returns are what the open calls take, so the
 * usual order is write, log on, list, open; some tests build names from keys of their own instead.
 * Further systems on the same folder show what works without an earlier listing, since one that
 * listed a mailbox also knows where its messages stood. Where Python is installed, its mailbox
 * module serves as a second reader or as the writer of the files.
 */
#include "mailstore/systems/mbox_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/files/mbox_date.h"
#include "mailstore/files/mbox_scan.h"
#include "mailstore/files/mbox_text.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

namespace fs = std::filesystem;

// Settings take the folder in Windows form, while the tests make their files under native paths. A
// path that has no Windows form is passed on unchanged.
std::string Win(const std::string& native) { return plat::NativeToWin(native).value_or(native); }

// Packs a time as DOS does, so expected dates can be written out by hand: 2006-01-05 10:20:30
// gives 26 << 25, 1 << 21, 5 << 16, 10 << 11, 20 << 5 and 15, together 0x3425528F. Seconds are
// halved, so 32 and 33 give the same value. Years must stay below 2044, because 64 << 25 no longer
// fits in an int.
int32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<int32_t>(((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2));
}

// What a test keeps of one listed item. The header is filled anew by the next find call, so the
// fields are copied out before going on.
struct Listed {
  std::string name;
  int32_t date = 0;
  bool attachment = false;
};

// GoogleTest builds a new fixture for each test, so no system or folder is carried from one to the
// next. SetUp creates the system but does not log it on: a test first writes its files and then
// chooses whether attachments are wanted.
class MboxSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("mbox");
    sys_ = NewUnixMailSystem(kInternet);
  }
  // The assertion inside a helper only leaves the helper. After a failed logon the test body runs
  // on, and its later failures follow from the first one.
  void Logon(bool attachments = false) {
    TMailSettings s;
    s.Dir = Win(dir_);
    s.Attachments = attachments;
    ASSERT_TRUE(sys_->Logon(s));
  }
  // Missing parent folders are created first, so a test can name a deep path such as
  // "a/b/c/d/e/five" in one call. The path is relative to the test's folder and uses forward
  // slashes, unlike the backslashes in folder paths that the system returns.
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    kelm::test::WriteFile(dir_ + "/" + rel, bytes);
  }
  // Joins name and path as "five|a\b\c\d\e\five", so one comparison of string vectors checks both,
  // along with the order and the number of folders.
  std::vector<std::string> Folders() {
    std::vector<std::string> out;
    auto list = sys_->GetFolderList();
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->GetFolder(i)->Name + "|" + list->GetFolder(i)->Path);
    return out;
  }
  // Walks a mailbox with the find-first and find-next pair until one returns false. The
  // attachments flag here is separate from the one in the settings: tests that want attachment
  // items pass true to both Logon and List. The length of the name is checked for each item on the
  // way, so any test that lists also checks that.
  std::vector<Listed> List(const std::string& path, bool attachments = false) {
    std::vector<Listed> out;
    TMailHeader h;
    for (bool ok = sys_->FindFirstHeader(path, path, h, attachments); ok; ok = sys_->FindNextHeader(h, attachments)) {
      EXPECT_EQ(h.DocName.size(), kDocNameLength);
      out.push_back({h.DocName, h.Date, h.IsAttachment});
    }
    return out;
  }
  // The rendered text as emGet gives it: 13 line ends as "\n", 14 as "|".
  std::string Open(const std::string& name, int32_t* date = nullptr) {
    // A message that can't be opened comes back as "<closed>", which tests compare against instead
    // of checking a separate result. A test that expects some text therefore fails with a readable
    // value when the open itself fails.
    int32_t size = 0, d = 0;
    if (!sys_->OpenMessage(name, size, d)) return "<closed>";
    if (date) *date = d;
    TMailReadState st{};
    std::string text;
    // Allows two reads more than the reported size, so that the end code can still arrive, yet a
    // stream that never gave one would not hang the test. Zero codes are skipped and add nothing
    // to the text.
    for (int i = 0; i <= size + 1; ++i) {
      const int32_t c = sys_->ReadChar(st);
      if (c == KELMU_CODE_END) break;
      if (c == 0) continue;
      text += c == 13 ? '\n' : c == 14 ? '|' : static_cast<char>(c);
    }
    sys_->CloseMessage();
    return text;
  }
  std::string dir_;
  std::unique_ptr<TMailSystem> sys_;
};

// "PATH:" and 16 upper-case hex digits.
bool Is_Key_By_Bytes(const std::string& key, const std::string& path) {
  // The 17 are the colon and the 16 digits: for "Inbox" the key has 5 + 17 = 22 characters. The
  // search starts behind the colon, so letters in the path do not count as bad digits.
  if (key.size() != path.size() + 17 || key.compare(0, path.size() + 1, path + ":") != 0) return false;
  return key.find_first_not_of("0123456789ABCDEF", path.size() + 1) == std::string::npos;
}

// The two messages differ on purpose. The first has a Date header, and an X-Other line that must
// not be rendered; the second has neither To nor Date, so its date can come only from its "From "
// line. A blank line stands in front of the second "From " line, and its position is what the
// earlier form of key names.
const char kTwo[] =
    "From ann@example.org Thu Jan  5 10:20:30 2006\n"
    "From: Ann <ann@example.org>\n"
    "To: bob@example.org\n"
    "Subject: Harbour survey\n"
    "Date: Thu, 5 Jan 2006 10:20:30 +0000\n"
    "X-Other: dropped\n"
    "\n"
    "The soundings are done.\n"
    "\n"
    "From bob@example.org Fri Feb 10 08:00:00 2006\n"
    "From: bob@example.org\n"
    "Subject: Re: Harbour survey\n"
    "\n"
    "Thanks, dredging next.\n";

// The files with "From a" that are missing from the expected list are left out for their names or
// their depth, not their content: a/b/c/d/e is five folders down and still scanned, f is the
// sixth. The order follows the path without regard to case. By name "five" would come after
// "box.mbx", and with case counted "Inbox" would come before "a".
TEST_F(MboxSystem, OnlyMailboxesAreOfferedAndSubfoldersToFiveLevels) {
  Write("Inbox", "From a Thu Jan  5 10:20:30 2006\nSubject: x\n\nbody\n");
  Write("Inbox.snm", "From a\n");
  Write("Inbox.idx", "From a\n");
  Write("POPSTATE.DAT", "From a\n");
  Write(".hidden", "From a\n");
  Write("notes.txt", "Dear Ann\n");
  // A JMF6 file with its 84 bytes of header and no record at all is still offered as a mailbox.
  Write("box.mbx", std::string("JMF6") + std::string(80, '\0'));
  Write("a/b/c/d/e/five", "From a\n");
  Write("a/b/c/d/e/f/six", "From a\n");
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);  // no writer will come: trying it must not wait
  Logon();
  // The pipe is offered so that its listing fails aloud (it is never opened).
  const std::vector<std::string> expected = {"five|a\\b\\c\\d\\e\\five", "box.mbx|box.mbx", "Inbox|Inbox",
                                             "pipe|pipe"};
  EXPECT_EQ(Folders(), expected);
  EXPECT_TRUE(List("pipe").empty());
  // An empty list alone could also mean an empty mailbox. This flag tells the caller that the
  // listing failed, so that items missing from it are not taken for deleted ones.
  EXPECT_TRUE(sys_->ListingIncomplete);
}

// A mailbox whose first line was damaged is still offered, and read from its
// first "From " line on, as mail readers read it; a text without one is not.
TEST_F(MboxSystem, AMailboxWhoseFirstLineIsDamagedIsStillOne) {
  Write("Inbox", std::string("Fvom a Thu Jan  5 10:20:30 2006\nSubject: first\n\nbody\n\n") + kTwo);
  // Holds "From " in the middle of a line, where it must not count: only a line that begins with
  // it makes the file a mailbox.
  Write("letter", "Dear Ann,\nthe boat left. From now on we sail on Mondays.\n");
  Logon();
  EXPECT_EQ(Folders(), (std::vector<std::string>{"Inbox|Inbox"}));
  EXPECT_GE(List("Inbox").size(), 2u);
}

// Logon accepts these four spellings of a root, an empty Dir among them, but the folder list stays
// empty. Without this a missing setting would send the scan over the whole disk.
TEST_F(MboxSystem, TheRootOfTheFileSystemIsNeverScanned) {
  for (const char* dir : {"", "\\", "/", "C:\\"}) {
    auto sys = NewUnixMailSystem(kInternet);
    TMailSettings s;
    s.Dir = dir;
    ASSERT_TRUE(sys->Logon(s));
    EXPECT_EQ(sys->GetFolderList()->Count(), 0) << dir;
  }
}

// Runs the same mailbox with LF and with CRLF line ends. Names, dates and texts must come out
// alike, while the positions in the old form of key move with the longer line ends.
TEST_F(MboxSystem, MessagesAreListedAndOpenAtTheirOwnFromLine) {
  for (const bool crlf : {false, true}) {
    std::string box = kTwo;
    if (crlf) {
      box.clear();
      for (char c : std::string(kTwo)) box += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    Write("Inbox", box);
    Logon();
    const auto items = List("Inbox");
    ASSERT_EQ(items.size(), 2u);
    // Keys: the hash of each message's bytes.
    for (const auto& item : items) EXPECT_TRUE(Is_Key_By_Bytes(ExtractMailDocKey(item.name), "Inbox")) << item.name;
    EXPECT_NE(ExtractMailDocKey(items[0].name), ExtractMailDocKey(items[1].name));
    // Keys of the earlier form, the position of the line in front of the
    // "From " line, open the same messages.
    const size_t second_from = box.find("From bob@example.org Fri");
    // The position is that of the blank line itself, so its own line end is taken off the start of
    // the "From " line. With LF the second "From " line begins at 198 and the key is
    // "Inbox000000C5"; with CRLF it begins at 207 and the key is "Inbox000000CD". The first
    // message has no line in front of it and uses position 0.
    const size_t blank = second_from - (crlf ? 2 : 1);
    char key[32];
    std::snprintf(key, sizeof key, "Inbox%08zX", blank);
    EXPECT_EQ(Open(MakeMailDocName("INet: x", "Inbox00000000")), Open(items[0].name));
    EXPECT_EQ(Open(MakeMailDocName("INet: x", key)), Open(items[1].name));
    // The prefix "INet: Inbox - " has 14 characters and the subject 14 more, so the last two of
    // the 30 show that the name is padded with blanks after the subject.
    EXPECT_EQ(items[0].name.substr(0, 30), "INet: Inbox - Harbour survey  ");
    EXPECT_EQ(items[0].date, Dos(2006, 1, 5, 10, 20, 30));
    EXPECT_EQ(items[1].date, Dos(2006, 2, 10, 8, 0, 0));
    // From, To, Cc and Subject appear even when the message lacks them, a Date line only when
    // there is one, and X-Other is dropped. The doubled bar is the empty paragraph between header
    // and body, and the line end after the body is not part of the text.
    EXPECT_EQ(Open(items[0].name),
              "From: Ann <ann@example.org>|To: bob@example.org|Cc: |Subject: Harbour survey|"
              "Date: Thu, 5 Jan 2006 10:20:30 +0000||The soundings are done.");
    EXPECT_EQ(Open(items[1].name), "From: bob@example.org|To: |Cc: |Subject: Re: Harbour survey||Thanks, dredging next.");
    // The loop logs the same system on again with the other line ends, so it is logged off first.
    sys_->Logoff();
  }
}

TEST_F(MboxSystem, DatesOfFromLinesAndJmf6Headers) {
  // A year of two digits goes to the century that fits: 99 gives 1999 and 05 gives 2005. Missing
  // seconds count as 0, and a zone such as +0100 is not applied, so 23:59:58 stays as written. A
  // day or hour that can't exist gives 0, the same as text with no date in it.
  const struct {
    const char* text;
    // Says which number comes first, as in "05 Jan 99" of a Date header against "Jan  5" of a
    // "From " line. For the row made of numbers alone, false makes "12 3 2004" the third of
    // December.
    bool day_first;
    int32_t dos;
  } cases[] = {
      {"a@b Thu Jan  5 10:20:30 2006", false, Dos(2006, 1, 5, 10, 20, 30)},
      {"05 Jan 99 10:20", true, Dos(1999, 1, 5, 10, 20, 0)},
      {"Thu, 05 Jan 05 23:59:58 +0100", true, Dos(2005, 1, 5, 23, 59, 58)},
      {"MAILER-DAEMON Sat Feb 29 00:00:00 2003", false, 0},  // no such day
      {"x Mon Dec 31 25:00:00 2007", false, 0},               // no such hour
      {"12 3 2004 1 2 4", false, Dos(2004, 12, 3, 1, 2, 4)},  // no ":": the time follows
      {"garbage", false, 0},
      {"", true, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MboxParseDate(c.text, c.day_first), c.dos) << c.text;
}

TEST_F(MboxSystem, AMessageWithoutSubjectDoesNotHideTheNext) {
  Write("Inbox",
        "From a Thu Jan  5 10:20:30 2006\nFrom: a@x\n\nno subject here\n\n"
        "From b Thu Jan  5 10:20:31 2006\nSubject: second\n\nsecond body\n"
        "From c Thu Jan  5 10:20:32 2006\nFrom d Thu Jan  5 10:20:33 2006\nSubject: fourth\n\nlast body");
  Logon();
  const auto items = List("Inbox");
  // Four "From " lines give three items, because the one of c is followed directly by the next and
  // has neither header nor body. The line of c also has no blank line in front of it and still
  // ends the message before, as the text of the second item shows.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(Open(items[0].name), "From: a@x|To: |Cc: |Subject: ||no subject here");
  EXPECT_EQ(Open(items[1].name), "From: |To: |Cc: |Subject: second||second body");
  EXPECT_EQ(items[2].date, Dos(2006, 1, 5, 10, 20, 33));
  EXPECT_EQ(Open(items[2].name), "From: |To: |Cc: |Subject: fourth||last body");
}

// Builds a record of a 16-byte head and the text: four fixed bytes, eight of filler, then the
// length with its low byte first, so 5000 is stored as 88 13 00 00. The length is a parameter of
// its own so that a test can state one that the text does not have. The first string needs its
// explicit size because it starts with a zero byte.
std::string Jmf6_Record(const std::string& text, uint32_t length) {
  std::string r("\x00\x7F\x00\x7F", 4);
  r += std::string(8, '\x01');
  for (int i = 0; i < 4; ++i) r += static_cast<char>((length >> (8 * i)) & 0xFF);
  return r + text;
}

TEST_F(MboxSystem, Jmf6RecordsAreListedUpToOneThatRunsPastTheEnd) {
  const std::string one = "Date: 05 Jan 99 10:20\r\nSubject: first\r\n\r\nfirst body\r\n";
  const std::string two = "Subject: second\r\n\r\nsecond <b>body</b>\r\n";
  std::string file = "JMF6" + std::string(80, '\0');
  // Worked out before any record is appended, while the file is just its 84 bytes of header: 84 +
  // 16 + 53 puts the second record at 153, hex 99. For JMF6 files the old form of key names the
  // start of the record, not a blank line in front of it.
  const size_t at_two = file.size() + 16 + one.size();
  file += Jmf6_Record(one, static_cast<uint32_t>(one.size())) + Jmf6_Record(two, static_cast<uint32_t>(two.size()));
  // States 5000 bytes where only a few follow. The listing stops there and keeps the two records
  // before it.
  file += Jmf6_Record("Subject: cut\r\n\r\nshort", 5000);
  Write("Eudora/In.mbx", file);
  Logon();
  const auto items = List("Eudora\\In.mbx");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].date, Dos(1999, 1, 5, 10, 20, 0));
  // A JMF6 record has no "From " line to fall back on, so without a Date header the date is 0.
  EXPECT_EQ(items[1].date, 0);
  EXPECT_TRUE(Is_Key_By_Bytes(ExtractMailDocKey(items[1].name), "Eudora\\In.mbx"));
  char key[40];
  std::snprintf(key, sizeof key, "Eudora\\In.mbx%08zX", at_two);
  EXPECT_EQ(Open(MakeMailDocName("INet: x", key)), "From: |To: |Cc: |Subject: second||second <b>body</b>");
  int32_t date = 0;
  EXPECT_EQ(Open(items[0].name, &date), "From: |To: |Cc: |Subject: first|Date: 05 Jan 99 10:20||first body");
  EXPECT_EQ(date, Dos(1999, 1, 5, 10, 20, 0));
  // The tags stay in the text, because nothing declares this body to be HTML. In the x-html test
  // they are taken out.
  EXPECT_EQ(Open(items[1].name), "From: |To: |Cc: |Subject: second||second <b>body</b>");
}

TEST_F(MboxSystem, AnXHtmlBodyIsReadAsText) {
  Write("Inbox",
        "From a Thu Jan  5 10:20:30 2006\nSubject: html\n\n<x-html><p>Tide &amp; <b>current</b></p>"
        "<script>var junk;</script>tables<br>next</x-html>\n");
  Logon();
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), 1u);
  // The end of the paragraph, the script and the break each leave their trace: the closing p gives
  // a line end and a new paragraph, the script goes together with its contents, and br gives a
  // line end. The entity &amp; becomes a plain "&".
  EXPECT_EQ(Open(items[0].name), "From: |To: |Cc: |Subject: html||Tide & current\n|tables\nnext");
}

// One message with most of what the decoder must handle: encoded words in two charsets, a plain
// text and an HTML copy of the same body nested in a mixed message, a soft line break inside a
// quoted-printable sentence, and two attachments. The name of the second attachment climbs out of
// its folder and contains a line feed and a tab, for the checks on temporary files and item names.
const char kMime[] =
    "From ann Thu Jan  5 10:20:30 2006\n"
    "From: =?utf-8?q?Ren=C3=A9e?= <renee@example.org>\n"
    "Subject: =?iso-8859-1?q?Caf=E9?= plans\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "The cr=E8me brul=E9e is=\n"
    " spelt quirkily: zanzibarish.\n"
    "--alt\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>html copy</p>\n"
    "--alt--\n"
    "--outer\n"
    "Content-Type: text/plain; name=notes.txt\n"
    "Content-Disposition: attachment; filename=notes.txt\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "b25seSBpbiB0aGUgYXR0YWNobWVudDogcXVpbmNlbGxh\n"
    "--outer\n"
    "Content-Type: application/octet-stream\n"
    "Content-Disposition: attachment; filename=\"=?utf-8?q?../../x=0A=09?=\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAECAwQFBgcICQ==\n"
    "--outer--\n";

TEST_F(MboxSystem, MimeBodiesAreDecodedAndAttachmentsListed) {
  Write("Inbox", kMime);
  Logon();
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name.substr(0, 25), "INet: Inbox - Caf\xE9 plans ");
  const std::string text = Open(items[0].name);
  // With attachments off, the text of notes.txt is rendered inside the message, while the binary
  // attachment gives only its name. The line feed and tab in that name have become two blanks. The
  // literals are split after \xE9 because a hex escape would otherwise take in the following "e"
  // as one more digit.
  EXPECT_EQ(text,
            "From: Ren\xE9" "e <renee@example.org>|To: |Cc: |Subject: Caf\xE9 plans||The cr\xE8me brul\xE9" "e is spelt quirkily: "
            "zanzibarish.|Attachment [0]: notes.txt|only in the attachment: quincella|Attachment [1]: ../../x  ");
  // Only one form of the alternative part is rendered. The plain text was taken, so the HTML copy
  // must not appear, or its words would be found twice.
  EXPECT_EQ(text.find("html copy"), std::string::npos);
}

TEST_F(MboxSystem, AttachmentsAreItemsOfTheirOwnInAFolderOfTheirOwn) {
  Write("Inbox", std::string(kMime) + "\n" + kTwo);
  Logon(true);
  const auto items = List("Inbox", true);
  // The first message, its two attachments right behind it, and the two messages of kTwo. The
  // number in an attachment's key counts from 0, like the number shown in "Attachment [0]".
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[0].attachment);
  EXPECT_TRUE(items[1].attachment);
  EXPECT_TRUE(items[2].attachment);
  EXPECT_EQ(ExtractMailDocKey(items[1].name), ExtractMailDocKey(items[0].name) + "-0");
  EXPECT_NE(items[1].name.find("(notes.txt)"), std::string::npos);
  // The message no longer carries the attachment's text.
  EXPECT_EQ(Open(items[0].name).find("quincella"), std::string::npos);
  const std::string tmp = kelm::test::ScratchDir();
  for (int n : {1, 2}) {
    std::string temp;
    ASSERT_TRUE(sys_->OpenAttachment(items[static_cast<size_t>(n)].name, temp, 255));
    std::string native;
    // The path handed back is in the mail system's own form, so it is resolved to a native one
    // before the file is examined. kExisting makes this fail when no file was written.
    ASSERT_EQ(plat::ResolvePath(temp, plat::ResolveMode::kExisting, &native, nullptr), 0) << temp;
    const fs::path p(native);
    // The copy holds private mail, so only its owner may read or write it, and only the owner may
    // enter the folder it is in.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ((fs::status(p.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
    // The second attachment calls itself "../../x". The name in the mail may shape the file name,
    // but must not carry its dots into the path.
    EXPECT_EQ(p.filename().string().find(".."), std::string::npos);
    // The copy carries the message's date, however long after the listing it
    // is made, so the engine never takes it for a changed document.
    time_t listed = 0;
    // The comparison starts from the packed date in the listing, which has steps of two seconds,
    // so both sides are rounded alike and can be compared exactly.
    ASSERT_TRUE(plat::DosTimeToUnix(static_cast<uint32_t>(items[static_cast<size_t>(n)].date), &listed));
    struct stat st {};
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, listed);
    const std::string data = kelm::test::ReadFile(native);
    if (n == 1) {
      EXPECT_EQ(p.extension(), ".TXT");
      EXPECT_EQ(data, "only in the attachment: quincella");
    } else {
      // The data begins with a zero byte, so the length of 10 is given; a plain literal would
      // compare as an empty string.
      EXPECT_EQ(data, std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
    }
    fs::remove(p);
  }
  // The line feed and tab in the second attachment's file name must not reach the item names,
  // which are single lines of fixed length.
  for (const auto& item : items)
    for (char c : item.name) EXPECT_GE(static_cast<unsigned char>(c), 32) << item.name;
  std::string temp = "untouched";
  // The message exists but has no eighth attachment, and the next line passes the key of a message
  // instead of an attachment. Both are refused, and the caller's string is left as it was, so it
  // can't be mistaken for a new file.
  EXPECT_FALSE(sys_->OpenAttachment(MakeMailDocName("x", "Inbox00000000-7"), temp, 255));
  EXPECT_FALSE(sys_->OpenAttachment(items[0].name, temp, 255));
  EXPECT_EQ(temp, "untouched");
}

// A listing leaves a record of what it saw in the index folder; the next
// listing, through it, names and opens every message and attachment as a
// listing without it does, after mail was appended and after the mailbox was
// compacted; a damaged record is passed over.
TEST_F(MboxSystem, ListingsKeepTheirRecordInTheIndexFolder) {
  const std::string index = kelm::test::MakeTempDir("index");
  CreateMailSystems();
  // The record is expected beside this ini file, so pointing the path into an empty temporary
  // folder lets the test count, delete and damage records without meeting other files.
  CurrentMailState()->ini_path = Win(index + "/KELM.MAL");
  const auto records = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(index)) out.push_back(e.path().string());
    return out;
  };
  // Names, dates and the opened texts of every item, by a system of its own.
  const auto listing = [&] {
    // A new system for each listing carries over nothing in memory. Whatever a later listing knows
    // of an earlier one must then have come through the record on disk.
    sys_ = NewUnixMailSystem(kInternet);
    Logon(true);
    std::string out;
    for (const Listed& l : List("Inbox", true)) {
      out += l.name + " " + std::to_string(l.date) + "\n";
      if (!l.attachment) out += Open(l.name) + "\n";
    }
    sys_->Logoff();
    return out;
  };
  // Deletes the records first, so this listing reads the mailbox from its bytes and gives the
  // reference for the others. It leaves a new record behind, which the listing after it goes
  // through.
  const auto without_record = [&] {
    for (const std::string& r : records()) fs::remove(r);
    const std::string out = listing();
    return out;
  };
  std::string base = std::string(kMime) + "\n" + kTwo;
  Write("Inbox", base);
  const std::string first = listing();
  ASSERT_EQ(records().size(), 1u);
  const std::string record = records()[0];
  EXPECT_EQ(fs::path(record).filename().string().rfind("KELM-MBOX-", 0), 0u);
  EXPECT_EQ(listing(), first);
  // Three states in turn: mail appended, so that the MIME message stands twice; the first copy
  // taken out, so that the rest moves forward; and the remaining copy cut off the end. A record
  // with stale positions would give wrong names or texts in one of them.
  for (const std::string& now : {base + "\n" + kMime, std::string(kTwo) + "\n" + kMime, std::string(kTwo)}) {
    Write("Inbox", now);
    const std::string through = listing();
    // The record of a changed mailbox replaces the old one. A second file here would mean that
    // records pile up with each change.
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(through, without_record());
    EXPECT_EQ(listing(), through);
  }
  kelm::test::WriteFile(record, "KELMMBXL damaged");
  EXPECT_EQ(listing(), without_record());
  FreeMailSystems();
  fs::remove_all(index);
}

// The listing and the message's open parse it once for its attachments; an
// attachment fetched after the mailbox was rewritten is what it holds now.
TEST_F(MboxSystem, AttachmentsComeFromTheMailboxAsItIsWhenFetched) {
  Write("Inbox", kMime);
  Logon(true);
  const auto items = List("Inbox", true);
  ASSERT_EQ(items.size(), 3u);
  const auto data = [&](const std::string& name) {
    std::string temp, native;
    if (!sys_->OpenAttachment(name, temp, 255)) return std::string("<none>");
    if (plat::ResolvePath(temp, plat::ResolveMode::kExisting, &native, nullptr) != 0) return std::string("<gone>");
    const std::string d = kelm::test::ReadFile(native);
    fs::remove(native);
    return d;
  };
  EXPECT_EQ(data(items[1].name), "only in the attachment: quincella");
  EXPECT_NE(Open(items[0].name), "<closed>");
  EXPECT_EQ(data(items[1].name), "only in the attachment: quincella");
  EXPECT_EQ(data(items[2].name), std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
  std::string changed = kMime;
  const size_t at = changed.find("b25seSBpbiB0aGUgYXR0YWNobWVudDogcXVpbmNlbGxh");
  ASSERT_NE(at, std::string::npos);
  // Both encoded texts have 44 characters, so neither the size of the mailbox nor the position of
  // anything in it changes. Only a look at the new contents can show the difference.
  changed.replace(at, 44, "b25seSBpbiB0aGUgYXR0YWNobWVudDogYnJhbWJsaW5n");
  Write("Inbox", changed);
  // The name still has the key of the old bytes. It works because this system listed the mailbox
  // and knows where the message stood; in the emptied mailbox further down nothing is left at that
  // place.
  EXPECT_EQ(data(items[1].name), "only in the attachment: brambling");
  Write("Inbox", "");
  EXPECT_EQ(data(items[1].name), "<none>");
}

// Messages opened in listing order are rendered ahead on a thread of the
// system's own: each open gives what rendering it then gives, also for a
// message changed after it was rendered ahead.
TEST_F(MboxSystem, MessagesOpenedInTurnGiveWhatEachRendersTo) {
  // Forty messages take turns as quoted-printable, HTML and plain text and vary in length, so that
  // a text rendered for the wrong message would show. The word with its number identifies the
  // message.
  std::string box;
  for (int i = 0; i < 40; ++i) {
    box += "From ann@example.org Thu Jan  5 10:20:30 2006\nFrom: Ann <ann@example.org>\nSubject: Tide " +
           std::to_string(100 + i) + "\nMIME-Version: 1.0\n";
    if (i % 3 == 0)
      box += "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\ncaf=E9 ";
    else if (i % 3 == 1)
      box += "Content-Type: text/html\n\n<p>harbour <b>pier</b></p> ";
    else
      box += "\n";
    box += "word" + std::to_string(i) + " " + std::string(static_cast<size_t>(i * 37 % 500), 'x') + "\n\n";
  }
  Write("Inbox", box);
  Logon();
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), 40u);
  // The same texts from a system that opens them out of turn (nothing ahead).
  std::vector<std::string> alone;
  {
    auto other = NewUnixMailSystem(kInternet);
    TMailSettings s;
    s.Dir = Win(dir_);
    ASSERT_TRUE(other->Logon(s));
    // Runs from the last item to the first, which gives the system no forward order to render
    // ahead in. Each text is put in at the front, so alone[n] still belongs to items[n].
    for (size_t n = items.size(); n-- > 0;) {
      int32_t size = 0, d = 0;
      ASSERT_TRUE(other->OpenMessage(items[n].name, size, d));
      TMailReadState st{};
      std::string text;
      for (int32_t c; (c = other->ReadChar(st)) != KELMU_CODE_END;) text += static_cast<char>(c);
      alone.insert(alone.begin(), text);
    }
  }
  for (size_t n = 0; n < items.size(); ++n) {
    int32_t size = 0, d = 0;
    ASSERT_TRUE(sys_->OpenMessage(items[n].name, size, d)) << n;
    TMailReadState st{};
    std::string text;
    for (int32_t c; (c = sys_->ReadChar(st)) != KELMU_CODE_END;) text += static_cast<char>(c);
    EXPECT_EQ(text, alone[n]) << n;
    EXPECT_NE(text.find((n == 12 ? "gull" : "word") + std::to_string(n)), std::string::npos) << n;
    // With message 10 open, message 12 may already be rendered from the old bytes. The replacement
    // has the same length, so it alters no position, and the expected text is patched to match.
    // Giving "word12" afterwards would mean that the early rendering was used without checking the
    // file again.
    if (n == 10) {
      // Rewritten in place while the next ones are rendered ahead.
      std::string changed = box;
      const size_t at = changed.find("word12 ");
      ASSERT_NE(at, std::string::npos);
      changed.replace(at, 7, "gull12 ");
      Write("Inbox", changed);
      alone[12].replace(alone[12].find("word12"), 6, "gull12");
    }
  }
  // The loop opens one message after another without closing between them, so only the last one is
  // still open here.
  sys_->CloseMessage();
  sys_->Logoff();
}

TEST_F(MboxSystem, KeysThatLeaveTheFolderOrAreNotHexOpenNothing) {
  Write("Inbox", kTwo);
  // A real mailbox just outside the folder: if a key could climb out, the open would succeed and
  // the test would notice. With no file there it would fail for the wrong reason.
  kelm::test::WriteFile(fs::path(dir_).parent_path().string() + "/outside", kTwo);
  Logon();
  // Keys in the old form: paths that climb out with either slash, an absolute path, one with a
  // drive, a digit that is not hex, no digits at all, a minus sign where a lenient number parser
  // would accept one, and a mailbox that does not exist.
  for (const char* key : {"..\\outside00000000", "../outside00000000", "\\etc\\passwd00000000", "C:\\x00000000",
                          "Inbox0000000G", "Inbox", "Inbox-0000001", "Nowhere00000000"})
    EXPECT_EQ(Open(MakeMailDocName("INet: x", key)), "<closed>") << key;
  EXPECT_NE(Open(MakeMailDocName("INet: x", "Inbox00000000")), "<closed>");
  const std::string real = ExtractMailDocKey(List("Inbox")[0].name);
  const std::string hash = real.substr(6);
  // Variations on a real key, so that only the altered detail can be the cause of a refusal: 15 or
  // 17 digits, a colon with nothing behind it, and copy numbers that are never given out. The
  // first copy has no number, so ":1" is wrong, as are ":02" with its leading zero and ":2" when
  // there is no second copy. The last one has more digits than 32 bits can hold.
  for (const std::string& key : std::vector<std::string>{"..\\outside:" + hash, ":" + hash, "Inbox:" + hash.substr(1), "Inbox:" + hash + "0", "Inbox:" + hash + ":",
        "Inbox:" + hash + ":1", "Inbox:" + hash + ":02", "Inbox:" + hash + ":2", "Inbox:" + hash + ":x",
        "Inbox:0123456789ABCDEF", "Inbox:0123456789ABCDEG", "Nowhere:" + hash, "Inbox:" + hash + ":99999999999"})
    EXPECT_EQ(Open(MakeMailDocName("INet: x", key)), "<closed>") << key;
  // The unaltered key opens, which shows that the refusals above come from the alterations and not
  // from the key they were made from.
  EXPECT_NE(Open(MakeMailDocName("INet: x", real)), "<closed>");
}

// Ends with a blank line, so that messages can be joined by plain concatenation and each "From "
// line has its blank line in front.
std::string Message(const std::string& from_line, const std::string& subject, const std::string& body) {
  return from_line + "\nFrom: ann@example.org\nSubject: " + subject + "\n\n" + body + "\n\n";
}

// A message keeps its key however the messages around it change, and gets a
// new one when its own bytes change, also in place at the same length and
// under the same "From " line; another system that never listed the mailbox
// (as the search program opens a message) opens each key at its message.
TEST_F(MboxSystem, AKeyNamesTheMessagesBytesWhereverTheyStand) {
  // The messages share one "From " line, so sender and date can't tell them apart and only their
  // other bytes can.
  const std::string from = "From ann@example.org Thu Jan  5 10:20:30 2006";
  const std::vector<std::string> before = {Message(from, "one", "alpha words"), Message(from, "two", "beta words"),
                                           Message(from, "three", "gamma words"), Message(from, "four", "delta words")};
  const auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& m : v) s += m;
    return s;
  };
  // In the first case the second message is removed, so {0, 2, 3} says that the new second one has
  // the key of the old third. The "From " line counts toward the key, as the case with the added
  // "x" shows. The blank line at the end does not: otherwise the last message would change its key
  // as soon as mail was appended behind it.
  const struct {
    const char* name;
    std::vector<std::string> after;
    std::vector<int> same;  // for each message after: the one before with its key, or -1
  } cases[] = {
      {"compacted after a deletion", {before[0], before[2], before[3]}, {0, 2, 3}},
      {"the first deleted", {before[1], before[2], before[3]}, {1, 2, 3}},
      {"new mail appended", {before[0], before[1], before[2], before[3], Message(from, "five", "eps words")},
       {0, 1, 2, 3, -1}},
      {"changed in place, same length and date",
       {before[0], Message(from, "two", "bxta words"), before[2], before[3]}, {0, -1, 2, 3}},
      {"its subject changed, nothing moved", {before[0], before[1], Message(from, "thre3", "gamma words"), before[3]},
       {0, 1, -1, 3}},
      {"its From line changed", {before[0], before[1], before[2], Message(from + "x", "four", "delta words")},
       {0, 1, 2, -1}},
      {"the last one without its blank line", {before[0], before[1], before[2], before[3].substr(0, before[3].size() - 1)},
       {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    Write("Inbox", join(before));
    Logon();
    const auto first = List("Inbox");
    ASSERT_EQ(first.size(), before.size());
    auto other = NewUnixMailSystem(kInternet);
    TMailSettings settings;
    settings.Dir = Win(dir_);
    ASSERT_TRUE(other->Logon(settings));
    const auto open_in = [&](TMailSystem& sys, const std::string& name) {
      int32_t size = 0, d = 0;
      if (!sys.OpenMessage(name, size, d)) return std::string("<closed>");
      TMailReadState st{};
      std::string text;
      for (int32_t ch; (ch = sys.ReadChar(st)) != KELMU_CODE_END;) text += static_cast<char>(ch);
      sys.CloseMessage();
      return text;
    };
    // Makes this system read the mailbox before the rewrite. Anything it remembers is then out of
    // date when the same keys are tried again, which is the harder case.
    EXPECT_NE(open_in(*other, first[1].name), "<closed>") << c.name;
    Write("Inbox", join(c.after));
    // Opened by the keys of before: the change is seen at once.
    for (size_t n = 0; n < before.size(); ++n) {
      // An old key should open exactly when some message after the change still has it. This
      // system never listed the mailbox, so it has no position to fall back on, and a message
      // changed in place is not found under its old key.
      const bool kept = std::find(c.same.begin(), c.same.end(), static_cast<int>(n)) != c.same.end();
      EXPECT_EQ(open_in(*other, first[n].name) != "<closed>", kept) << c.name << " " << n;
    }
    const auto second = List("Inbox");
    ASSERT_EQ(second.size(), c.after.size()) << c.name;
    for (size_t n = 0; n < second.size(); ++n) {
      const std::string key = ExtractMailDocKey(second[n].name);
      if (c.same[n] >= 0)
        EXPECT_EQ(key, ExtractMailDocKey(first[static_cast<size_t>(c.same[n])].name)) << c.name << " " << n;
      else
        for (const auto& f : first) EXPECT_NE(key, ExtractMailDocKey(f.name)) << c.name << " " << n;
      EXPECT_EQ(open_in(*other, second[n].name), open_in(*sys_, second[n].name)) << c.name << " " << n;
      // Takes the first five characters behind the header of the source, such as "alpha", and
      // looks for them in the rendered text. This shows that the key led to its own message, not
      // merely to one that opens.
      EXPECT_NE(open_in(*other, second[n].name).find(c.after[n].substr(c.after[n].find("\n\n") + 2, 5)),
                std::string::npos)
          << c.name << " " << n;
    }
    sys_->Logoff();
  }
}

// The engine lists every mailbox of a store before it opens their messages:
// each open finds its message where its own mailbox's listing did, and one
// changed after the listing is read as it now stands.
TEST_F(MboxSystem, MessagesOpenWhereTheirMailboxsListingFoundThem) {
  const std::string from = "From ann@example.org Thu Jan  5 10:20:30 2006";
  const std::string a = Message(from, "one", "alpha words") + Message(from, "two", "beta words");
  Write("A", a);
  Write("B", Message(from, "three", "gamma words"));
  Logon();
  const auto in_a = List("A");
  const auto in_b = List("B");
  ASSERT_EQ(in_a.size(), 2u);
  ASSERT_EQ(in_b.size(), 1u);
  std::string changed = a;
  changed.replace(changed.find("beta"), 4, "bxta");
  Write("A", changed);
  // B was listed after A, so these opens fail if a listing replaces what is known of the mailbox
  // before it.
  EXPECT_NE(Open(in_a[0].name).find("alpha words"), std::string::npos);
  EXPECT_NE(Open(in_a[1].name).find("bxta words"), std::string::npos);
  EXPECT_NE(Open(in_b[0].name).find("gamma words"), std::string::npos);
  // A system that never listed them finds the changed one under its new key only.
  auto other = NewUnixMailSystem(kInternet);
  TMailSettings s;
  s.Dir = Win(dir_);
  ASSERT_TRUE(other->Logon(s));
  int32_t size = 0, date = 0;
  EXPECT_TRUE(other->OpenMessage(in_a[0].name, size, date));
  // The old key names bytes that no longer exist, and this system has no listing to tell it where
  // they stood. The fresh listing on the next line gives the new key, which opens.
  EXPECT_FALSE(other->OpenMessage(in_a[1].name, size, date));
  EXPECT_TRUE(other->OpenMessage(List("A")[1].name, size, date));
}

// Identical messages in one mailbox: each its own key, each opened, with
// their attachments; the second loses its number when the first goes.
TEST_F(MboxSystem, IdenticalMessagesAreEachListedAndOpened) {
  const std::string same = std::string(kMime) + "\n";
  const std::string other = "From bob@example.org Fri Feb 10 08:00:00 2006\nSubject: apart\n\nlone words\n\n";
  // A different message stands between the copies, so that the numbers can be seen to count
  // identical messages and not places in the mailbox: the third message gets ":2", not ":3".
  Write("Inbox", same + other + same + same);
  Logon(true);
  std::vector<Listed> messages;
  const auto all = List("Inbox", true);
  for (const auto& item : all)
    if (!item.attachment) messages.push_back(item);
  ASSERT_EQ(messages.size(), 4u);
  const std::string key = ExtractMailDocKey(messages[0].name);
  EXPECT_EQ(ExtractMailDocKey(messages[2].name), key + ":2");
  EXPECT_EQ(ExtractMailDocKey(messages[3].name), key + ":3");
  std::set<std::string> keys;
  for (const auto& item : all) keys.insert(ExtractMailDocKey(item.name));
  // The set drops duplicates, so equal sizes mean that no two of the items share a key,
  // attachments of the copies included.
  EXPECT_EQ(keys.size(), all.size());
  for (const auto& m : messages) EXPECT_NE(Open(m.name), "<closed>") << m.name;
  std::string temp, native;
  // The copy number comes before the attachment number, so ":3-0" is the first attachment of the
  // third copy.
  ASSERT_TRUE(sys_->OpenAttachment(MakeMailDocName("x", key + ":3-0"), temp, 255));
  ASSERT_EQ(plat::ResolvePath(temp, plat::ResolveMode::kExisting, &native, nullptr), 0) << temp;
  EXPECT_EQ(kelm::test::ReadFile(native), "only in the attachment: quincella");
  fs::remove(native);
  // Another system finds the third copy by one read of the mailbox.
  auto fresh = NewUnixMailSystem(kInternet);
  TMailSettings s;
  s.Dir = Win(dir_);
  ASSERT_TRUE(fresh->Logon(s));
  int32_t size = 0, date = 0;
  EXPECT_TRUE(fresh->OpenMessage(messages[3].name, size, date));
  fresh->CloseMessage();
  EXPECT_FALSE(fresh->OpenMessage(MakeMailDocName("x", key + ":4"), size, date));
  // One copy remains, in second place. It has the plain key, because numbering starts with the
  // first copy found. The old ":2" then opens nothing, while the plain key opens the copy that is
  // left.
  Write("Inbox", other + same);
  const auto after = List("Inbox");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(ExtractMailDocKey(after[1].name), key);
  EXPECT_FALSE(fresh->OpenMessage(messages[2].name, size, date));
  EXPECT_TRUE(fresh->OpenMessage(messages[0].name, size, date));
}

TEST_F(MboxSystem, HostileMailboxesAreReadAsFarAsTheyGo) {
  // "From " where the line reader cuts the line into its 255-character pieces.
  std::string big_header = "From a Thu Jan  5 10:20:30 2006\nSubject: long\nX-Long: ";
  // "X-Long: " has 8 characters, so with 255 * 1000 - 8 of filler the embedded "From b" starts at
  // 255000, exactly where a new piece begins. A reader that took the start of a piece for the
  // start of a line would split the message here and list two.
  big_header += std::string(255 * 1000 - 8, 'h') + "From b Thu Jan  5 10:20:30 2006" + std::string(1 << 20, 'h') +
                "\n\nbody\n";
  std::string parts = "From a Thu Jan  5 10:20:30 2006\nSubject: parts\nContent-Type: multipart/mixed; boundary=b\n\n";
  for (int i = 0; i < 10000; ++i) parts += "--b\nContent-Type: text/plain\n\npart " + std::to_string(i) + "\n";
  std::string big_line = "From a Thu Jan  5 10:20:30 2006\nSubject: big\nContent-Type: multipart/mixed; boundary=b\n\n"
                         "--b\nContent-Type: text/plain\n\nsmall body\n--b\nContent-Type: application/octet-stream\n"
                         "Content-Disposition: attachment; filename=/etc/passwd\nContent-Transfer-Encoding: base64\n\n";
  // The line is 50 MB long and is followed by a small message. The second item proves that the
  // reader found its way past the line.
  big_line += std::string(50u << 20, 'Q') + "\n--b--\n\nFrom b Thu Jan  5 10:20:30 2006\nSubject: after\n\nnext\n";
  // The items column says how many messages must survive, and the word must come from the part
  // that is hardest to reach, such as "9999" from the last of the 10,000 parts. A "From " line
  // with nothing behind it gives no item. The garbage needs its explicit length because it has
  // zero bytes in it.
  const struct {
    const char* name;
    std::string bytes;
    size_t items;
    const char* word;  // in the first item's text
  } cases[] = {
      {"a 50 MB base64 line", big_line, 2, "small body"},
      {"a header line of 1 MB holds no separator", big_header, 1, "long"},
      {"10,000 parts", parts, 1, "9999"},
      {"a boundary that never closes",
       "From a Thu Jan  5 10:20:30 2006\nSubject: open\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n"
       "Content-Type: text/plain\n\nstill readable\n",
       1, "readable"},
      {"an unknown charset",
       "From a Thu Jan  5 10:20:30 2006\nSubject: cs\nContent-Type: text/plain; charset=x-no-such\n\nplain words\n", 1,
       "plain words"},
      {"a truncated header", "From a Thu Jan  5 10:20:30 2006\nSubject: cut\nTo: som", 1, "cut"},
      {"only a separator", "From a Thu Jan  5 10:20:30 2006\n", 0, ""},
      {"garbage", std::string("From \0\xFF\x1A\x06\n\x00\x00Subject: \x1A\x06z\n\n\x1A\x06\x02", 28), 1, "z"},
  };
  for (const auto& c : cases) {
    Write("Inbox", c.bytes);
    Logon();
    const auto items = List("Inbox");
    ASSERT_EQ(items.size(), c.items) << c.name;
    if (c.items) {
      const std::string text = Open(items[0].name);
      EXPECT_NE(text.find(c.word), std::string::npos) << c.name << ": " << text.substr(0, 200);
      // Stray control bytes from the file must not get into the text, where some low codes have a
      // meaning of their own: 13 is a line end, 14 a paragraph, and 0 is skipped.
      for (char ch : text) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 32 || ch == '\n' || ch == '\t') << c.name;
      EXPECT_LE(text.size(), kMboxTextMax);
      EXPECT_NE(Open(items.back().name), "<closed>") << c.name;
    }
    sys_->Logoff();
  }
}

// The mbox module of Python's standard library reads the same file.
TEST_F(MboxSystem, PythonsMailboxReaderAgrees) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  std::string box = std::string(kTwo) + "\n" + kMime + "\n";
  for (int i = 0; i < 20; ++i)
    box += "From x Thu Jan  5 10:20:30 2006\nSubject: number " + std::to_string(i) +
           "\nContent-Transfer-Encoding: quoted-printable\n\nword=3D" + std::to_string(i) + "\n\n";
  Write("Inbox", box);
  const std::string script = dir_ + "/read.py";
  // Prints for each message its subject, a tab and the last word of the first plain text part that
  // has no file name. Text is encoded as Windows-1252 and then passed through Latin-1 byte for
  // byte, so the output can be compared directly with the names and texts of the mail system.
  kelm::test::WriteFile(script,
                        "import mailbox, sys, email.header\n"
                        "for m in mailbox.mbox(sys.argv[1]):\n"
                        "    s = str(email.header.make_header(email.header.decode_header(m['subject'] or '')))\n"
                        "    b = ''\n"
                        "    for p in m.walk():\n"
                        "        if p.get_content_type() == 'text/plain' and not p.get_filename():\n"
                        "            b = p.get_payload(decode=True).decode(p.get_content_charset() or 'latin-1').split()[-1]\n"
                        "            break\n"
                        "    print(s.encode('cp1252', 'replace').decode('latin-1') + '\\t' + b.encode('cp1252').decode('latin-1'))\n");
  const std::string out_file = dir_ + "/out.txt";
  ASSERT_EQ(std::system(("PYTHONIOENCODING=latin-1 /usr/bin/python3 " + script + " " + dir_ + "/Inbox > " + out_file).c_str()), 0);
  std::vector<std::string> python;
  std::string all = kelm::test::ReadFile(out_file), line;
  for (char c : all) {
    if (c == '\n') python.push_back(line), line.clear();
    else line += c;
  }
  Logon();
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), python.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string subject = python[i].substr(0, python[i].find('\t'));
    const std::string last_word = python[i].substr(python[i].find('\t') + 1);
    // The 14 are the length of "INet: Inbox - ", so exactly the subject that Python read must
    // follow.
    EXPECT_EQ(items[i].name.substr(0, 14 + subject.size()), "INet: Inbox - " + subject);
    const std::string text = Open(items[i].name);
    EXPECT_NE(text.find("Subject: " + subject + "|"), std::string::npos) << text;
    EXPECT_NE(text.find(last_word), std::string::npos) << last_word << " in " << text;
  }
}

// A mailbox Python's mailbox module wrote, with the UTF-8 byte-order mark
// some Windows mail tools put in front: offered, and every message listed
// and opened as without the mark.
TEST_F(MboxSystem, AByteOrderMarkBeforeTheFirstFromLineIsPassedOver) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  kelm::test::WriteFile(dir_ + "/write.py",
                        "import mailbox, sys, email.message\n"
                        "box = mailbox.mbox(sys.argv[1])\n"
                        "for i, word in enumerate(['anchor', 'buoy', 'capstan']):\n"
                        "    m = email.message.EmailMessage()\n"
                        "    m['From'] = 'ann@example.org'\n"
                        "    m['Subject'] = 'Part %d' % i\n"
                        "    m.set_content('The %s is ready.\\n' % word)\n"
                        "    box.add(mailbox.mboxMessage(m))\n"
                        "box.close()\n");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir_ + "/write.py " + dir_ + "/plain").c_str()), 0);
  const std::string plain = kelm::test::ReadFile(dir_ + "/plain");
  // The unmarked copy would itself be offered as a mailbox and upset the folder list checked
  // below, so it goes before the logon.
  fs::remove(dir_ + "/plain");
  fs::remove(dir_ + "/write.py");
  // The mark puts the first "From " line at byte 3. A check for "From " at the very start of the
  // file would then miss the first message, or the mailbox as a whole.
  Write("Inbox", "\xEF\xBB\xBF" + plain);
  Logon();
  EXPECT_EQ(Folders(), std::vector<std::string>{"Inbox|Inbox"});
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), 3u);
  const char* words[] = {"anchor", "buoy", "capstan"};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].name.substr(0, 21), "INet: Inbox - Part " + std::to_string(i) + " ");
    const std::string text = Open(items[i].name);
    EXPECT_EQ(text.find('\xEF'), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: Part " + std::to_string(i) + "||The " + words[i] + " is ready."), std::string::npos)
        << text;
  }
  // Position 0 in the old form of key still means the first message, although the mark now stands
  // there.
  EXPECT_EQ(Open(MakeMailDocName("INet: x", "Inbox00000000")), Open(items[0].name));
}

// Subjects as Python's mailbox module writes them: folded (RFC 5322) over
// lines, encoded words folded, a header name in lower case, and none at all
// (a "Subject:" line in the body or another header names nothing). Each
// message's name holds its whole subject, as Python reads it.
TEST_F(MboxSystem, FoldedAndMissingSubjectsAsPythonWritesThem) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const struct {
    const char* name;
    const char* header;  // Python: the header lines (fold() folds them)
    std::string subject;  // Windows-1252
  } cases[] = {
      {"one line", "'Subject: Short subject\\n'", "Short subject"},
      {"folded at a blank",
       "p.fold('Subject', 'A long subject about the harbour survey that runs well past the seventy-eight columns of one line')",
       "A long subject about the harbour survey that runs well past the seventy-eight columns of one line"},
      {"folded with encoded words",
       "p.fold('Subject', 'Gr\\u00f6\\u00dfe der Kaimauer und die na\\u00efve Frage nach dem Hafenbecken, lang genug zum "
       "Falten \\u00fcber zwei Zeilen')",
       "Gr\xF6\xDF" "e der Kaimauer und die na\xEFve Frage nach dem Hafenbecken, lang genug zum Falten \xFC" "ber zwei Zeilen"},
      {"encoded words on two lines",
       "'Subject: ' + email.header.Header('Gr\\u00f6\\u00dfe der Kaimauer und die na\\u00efve Frage nach dem "
       "Hafenbecken', 'iso-8859-1', header_name='Subject').encode(maxlinelen=60) + '\\n'",
       "Gr\xF6\xDF" "e der Kaimauer und die na\xEFve Frage nach dem Hafenbecken"},
      {"three lines, a tab", "'Subject: first part\\n\\tsecond part\\n  third\\n'", "first part second part  third"},
      {"a lower-case name", "'subject: lower case name\\n'", "lower case name"},
      {"none, one in the body", "''", ""},
      {"none, one in another header", "'X-Note: Subject: in another header\\n'", ""},
  };
  std::string script =
      "import mailbox, sys, re, email.policy, email.header\n"
      "p = email.policy.default\n"
      "box = mailbox.mbox(sys.argv[1])\n"
      "for h in [\n";
  for (const auto& c : cases) script += std::string("    ") + c.header + ",\n";
  // Puts a line that looks like a subject into the body of each message, where it must be ignored.
  // On reading back, a fold loses its line break but keeps the blanks behind it, and a tab becomes
  // a blank, which is why "third" has two blanks in front of it in the table.
  script +=
      "]:\n"
      "    box.add(('From: Ann <ann@example.org>\\n' + h + '\\nSubject: not a header\\nbody words\\n').encode())\n"
      "box.flush()\n"
      "box.close()\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "    raw = re.sub(r'\\r?\\n(?=[ \\t])', '', m['subject'] or '')\n"
      "    s = str(email.header.make_header(email.header.decode_header(raw))).replace('\\t', ' ')\n"
      "    print(s.encode('cp1252', 'replace').decode('latin-1'))\n";
  kelm::test::WriteFile(dir_ + "/write.py", script);
  const std::string out_file = dir_ + "/out.txt";
  ASSERT_EQ(std::system(("PYTHONIOENCODING=latin-1 /usr/bin/python3 " + dir_ + "/write.py " + dir_ + "/Inbox > " +
                         out_file).c_str()),
            0);
  std::vector<std::string> python;
  std::string line;
  for (char c : kelm::test::ReadFile(out_file)) {
    if (c == '\n') python.push_back(line), line.clear();
    else line += c;
  }
  fs::remove(dir_ + "/write.py");
  fs::remove(out_file);
  Logon();
  const auto items = List("Inbox");
  ASSERT_EQ(items.size(), std::size(cases));
  ASSERT_EQ(python.size(), std::size(cases));
  for (size_t i = 0; i < items.size(); ++i) {
    // Checks the table against Python before the table is used below, so that a wrong expectation
    // shows up as such and not as a fault of the mail system.
    EXPECT_EQ(python[i], cases[i].subject) << cases[i].name << ": Python reads it otherwise";
    const std::string shown = "INet: Inbox - " + cases[i].subject;
    EXPECT_EQ(items[i].name.substr(0, shown.size()), shown) << cases[i].name;
    // Only blanks follow, up to the key.
    EXPECT_EQ(items[i].name.find_first_not_of(' ', shown.size()), items[i].name.rfind("   [") + 3) << cases[i].name;
    // The text's Subject paragraph holds the same; without one the body
    // follows the header lines.
    const std::string text = Open(items[i].name);
    if (cases[i].subject.empty())
      EXPECT_EQ(text.rfind("From: Ann <ann@example.org>|To: |Cc: |Subject: ||Subject: not a header", 0), 0u) << cases[i].name << ": " << text;
    else
      EXPECT_NE(text.find("|Subject: " + cases[i].subject + "|"), std::string::npos) << cases[i].name << ": " << text;
  }
}

// A message past the bound on what is read of one says so with the item
// that lost its end: the message itself, or with attachments listed apart
// the last attachment, in which the bound fell.
TEST_F(MboxSystem, AMessagePastTheBoundSaysItWasCut) {
  std::string big = "From ann@example.org Thu Jan  5 10:20:30 2006\nSubject: huge\n"
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nzzbodyword\n"
                    "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=small.txt\n\nsmall one\n"
                    "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=big.txt\n\n";
  const std::string line(99, 'w');
  while (big.size() < kMboxMessageMax + (1u << 20)) big += line + "\n";
  big += "zzlastword\n--b--\n";
  Write("Inbox", big + "\n" + kTwo);
  for (const bool attachments : {false, true}) {
    SCOPED_TRACE(attachments);
    sys_->Logoff();
    Logon(attachments);
    const std::vector<Listed> items = List("Inbox", attachments);
    ASSERT_EQ(items.size(), attachments ? 5u : 3u);
    const std::string note = "only the first 64 MB of its message read";
    // Cleared before each open, as the mail store does.
    sys_->ItemNote.clear();
    Open(items[0].name);
    // Without attachment items the message includes the text of big.txt, so it is the one that
    // lost its end. With them its own body is complete and the note belongs to the attachment.
    EXPECT_EQ(sys_->ItemNote, attachments ? "" : note);
    sys_->ItemNote.clear();
    Open(items.back().name);
    EXPECT_EQ(sys_->ItemNote, "") << "a message within the bound";
    if (!attachments) continue;
    std::string temp;
    for (const size_t n : {size_t{1}, size_t{2}}) {
      sys_->ItemNote.clear();
      ASSERT_TRUE(sys_->OpenAttachment(items[n].name, temp, 255));
      // The small attachment ends well before the bound and must have no note, although it belongs
      // to the same oversized message.
      EXPECT_EQ(sys_->ItemNote, n == 2 ? note : "") << n;
      std::string native;
      ASSERT_EQ(plat::ResolvePath(temp, plat::ResolveMode::kExisting, &native, nullptr), 0) << temp;
      fs::remove(native);
    }
  }
}

}  // namespace
}  // namespace kelm::mail
