// The eleven mail-store functions through the real shared library, loaded
// with dlopen and bound by name as the engine binds them, over the fake mail
// systems of the test module (linked into this program, so its registration
// function is in the process's global scope).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "include/kelmu632.h"
#include "mailstore/test_support/fake_mail_module.h"
#include "tests/support/test_env.h"

namespace {

// The fake module's numbers for the six systems; the folder walk goes through the systems in this
// order.
constexpr int kVim = 0, kMapi = 1, kPublic = 2, kCim = 3, kInet = 4, kOe = 5;

// The library's functions as the tests call them, through pointers and never by linking. A slot
// stays null when its name is not found.
struct Exports {
  TemInit emInit = nullptr;
  TemDiscard emDiscard = nullptr;
  TemReadIni emReadIni = nullptr;
  TemGetFirstFolder emGetFirstFolder = nullptr;
  TemGetNextFolder emGetNextFolder = nullptr;
  TemGetFirstHeader emGetFirstHeader = nullptr;
  TemGetNextHeader emGetNextHeader = nullptr;
  TemOpen emOpen = nullptr;
  TemOpenAttach emOpenAttach = nullptr;
  TemGet emGet = nullptr;
  TemClose emClose = nullptr;
};

// Opened once for the whole suite and kept open, so the library's state lives on from test to test
// until emDiscard.
void* g_lib = nullptr;
Exports g_em;

// The pointer type is taken from the slot, so name and field are the only things to keep matched.
// A missing name gives null here and is caught by the test of the eleven names.
template <class F>
void Bind(const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(g_lib, name));
}

// A short string in a buffer of 256 bytes.
struct Short {
  // Longer text is cut to 255 characters, the most that one length byte can tell. The buffer is
  // zeroed before this body runs, so the bytes after the text are 0. A temporary Short lives until
  // the end of the call it is passed to, which is long enough for functions that read it at once.
  explicit Short(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    b[0] = static_cast<unsigned char>(n);
    std::memcpy(b + 1, s.data(), n);
  }
  unsigned char b[256] = {};
};

// Goes by the length byte, so NUL bytes inside the text are kept and old bytes after it are
// ignored.
std::string Text(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

std::string Display(int kind, const std::string& folder, const std::string& subject) {
  char out[256];
  fakemail_display(kind, folder.c_str(), subject.c_str(), out, sizeof out);
  return out;
}

// The document name the fakes give an item (keys here hold no "[" or "/").
std::string Name(int kind, const std::string& folder, const std::string& subject, const std::string& key) {
  // The display text goes to the front of 250 spaces and the key in brackets to the very end. Key
  // "K1" gives a tail of 7 characters, three spaces and "[K1]", at positions 243 to 249. The tail
  // is written last, so a long subject loses its end and the key stays whole.
  std::string name(250, ' ');
  const std::string d = Display(kind, folder, subject);
  name.replace(0, d.size(), d);
  const std::string tail = "   [" + key + "]";
  name.replace(250 - tail.size(), tail.size(), tail);
  return name;
}

void AddItem(int kind, const std::string& subject, const std::string& key, const std::string& text,
             int32_t date = 0, int32_t size = 0, bool attachment = false) {
  fakemail_add_item(kind, subject.c_str(), key.c_str(), text.data(), text.size(), date, size, attachment);
}

// Every test works on the one loaded library and the one set of fakes in the process, so SetUp has
// to bring both back to their starting point.
class MailExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = kelm::test::BinaryDir() + "/libKELMU632.so";
    // RTLD_LOCAL keeps the library's names out of the global scope, so the tests reach them only
    // through g_lib.
    g_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(g_lib, nullptr) << dlerror();
    Bind("emInit", g_em.emInit);
    Bind("emDiscard", g_em.emDiscard);
    Bind("emReadIni", g_em.emReadIni);
    Bind("emGetFirstFolder", g_em.emGetFirstFolder);
    Bind("emGetNextFolder", g_em.emGetNextFolder);
    Bind("emGetFirstHeader", g_em.emGetFirstHeader);
    Bind("emGetNextHeader", g_em.emGetNextHeader);
    Bind("emOpen", g_em.emOpen);
    Bind("emOpenAttach", g_em.emOpenAttach);
    Bind("emGet", g_em.emGet);
    Bind("emClose", g_em.emClose);
  }

  void SetUp() override {
    // Without the library all the slots are null, and the next line would call through one.
    ASSERT_NE(g_lib, nullptr);
    // The discard comes before the reset: systems left from an earlier test log off and are
    // destroyed first, and do not count in the new test's figures.
    em_.emDiscard();
    fakemail_reset();
    dir_ = kelm::test::MakeTempDir("mal");
  }
  void TearDown() override { em_.emDiscard(); }

  // Writes KELM.MAL and sets the library up on it as the engine does.
  void Start(const std::string& mal) {
    // emInit has to come before emReadIni, which does nothing while there is no state.
    const std::string path = dir_ + "/KELM.MAL";
    kelm::test::WriteFile(path, mal);
    em_.emInit();
    em_.emReadIni(Short(path).b);
  }

  // Walks to the end, so afterwards the walk's cursor stands past the last system; a listing then
  // needs a new emGetFirstFolder.
  std::vector<std::string> Folders() {
    std::vector<std::string> out;
    unsigned char buf[256];
    // Only the low byte of the result decides, as the header asks of callers.
    for (int32_t r = em_.emGetFirstFolder(buf, 255); r & 0xFF; r = em_.emGetNextFolder(buf, 255))
      out.push_back(Text(buf));
    return out;
  }

  struct Item {
    std::string name;
    int32_t date, size, attachment;
  };
  // Lists in the system where the folder walk stands; it does not move the walk itself.
  std::vector<Item> Items(const std::string& spec) {
    std::vector<Item> out;
    unsigned char buf[256];
    // One cell set serves the whole loop and is copied into the list after every call.
    Item i{};
    for (int32_t r = em_.emGetFirstHeader(Short(spec).b, buf, 255, &i.date, &i.size, &i.attachment); r & 0xFF;
         r = em_.emGetNextHeader(buf, 255, &i.date, &i.size, &i.attachment)) {
      i.name = Text(buf);
      out.push_back(i);
    }
    return out;
  }

  // Every code emGet gives for an item until (and including) the first 26,
  // then `extra` more.
  std::vector<int32_t> ReadCodes(const std::string& name, int extra = 1) {
    // An empty list means that the item did not open; an empty item that did open gives at least
    // one 26.
    std::vector<int32_t> out;
    int32_t size = 0, date = 0;
    if (!(em_.emOpen(Short(name).b, &size, &date) & 0xFF)) return out;
    // The state starts at zero for each item, so a line end in one item cannot turn the first line
    // feed of the next into a paragraph end.
    TMailReadState rs;
    std::memset(&rs, 0, sizeof rs);
    // The limit ends the loop should the end code never come.
    for (int guard = 0; guard < 100000; ++guard) {
      out.push_back(em_.emGet(&rs));
      if (out.back() == KELMU_CODE_END) break;
    }
    // Reads on past the end while the item is still open, to see that 26 is repeated.
    for (int i = 0; i < extra; ++i) out.push_back(em_.emGet(&rs));
    em_.emClose();
    return out;
  }

  Exports& em_ = g_em;
  std::string dir_;
};

TEST_F(MailExports, AllElevenNamesAreBoundAndNothingElseIsVisible) {
  const void* fns[] = {
      reinterpret_cast<void*>(em_.emInit),          reinterpret_cast<void*>(em_.emDiscard),
      reinterpret_cast<void*>(em_.emReadIni),       reinterpret_cast<void*>(em_.emGetFirstFolder),
      reinterpret_cast<void*>(em_.emGetNextFolder), reinterpret_cast<void*>(em_.emGetFirstHeader),
      reinterpret_cast<void*>(em_.emGetNextHeader), reinterpret_cast<void*>(em_.emOpen),
      reinterpret_cast<void*>(em_.emOpenAttach),    reinterpret_cast<void*>(em_.emGet),
      reinterpret_cast<void*>(em_.emClose)};
  for (const void* f : fns) EXPECT_NE(f, nullptr);
  // dlsym with this handle searches the library and what it depends on, not the test program, so a
  // name that the program itself defines does not count as found here.
  for (const char* hidden : {"CreateMailSystems", "ReadMailIni", "MapMailChar", "KELMU_Register_Mail_Systems",
                             "_ZN4kelm4mail16CurrentMailStateEv"})
    EXPECT_EQ(dlsym(g_lib, hidden), nullptr) << hidden;
}

TEST_F(MailExports, EveryCallBeforeInitAndAfterDiscardGivesItsEmptyAnswer) {
  AddItem(kMapi, "s", "K", "text");
  // The first round runs with no state at all, since SetUp discarded it; the second sets the
  // library up on a selected folder and discards it again. Both must look the same to the caller.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      Start("[KELM MAPI]\r\n1=Inbox\xB6P\r\n");
      em_.emDiscard();
    }
    unsigned char buf[256];
    // The fill byte and the -1 values are there to be found unchanged at the end, which shows that
    // no empty answer writes to the caller's memory.
    std::memset(buf, 0xAA, sizeof buf);
    int32_t date = -1, size = -1, att = -1;
    const Short name("Mapi: x   [K]");
    TMailReadState rs{};
    EXPECT_EQ(em_.emGetFirstFolder(buf, 255), 0);
    EXPECT_EQ(em_.emGetNextFolder(buf, 255), 0);
    EXPECT_EQ(em_.emGetFirstHeader(name.b, buf, 255, &date, &size, &att), 0);
    EXPECT_EQ(em_.emGetNextHeader(buf, 255, &date, &size, &att), 0);
    EXPECT_EQ(em_.emOpen(name.b, &size, &date), 0);
    EXPECT_EQ(em_.emOpenAttach(name.b, buf, 255), 0);
    EXPECT_EQ(em_.emGet(&rs), KELMU_CODE_END);
    EXPECT_EQ(em_.emGet(nullptr), KELMU_CODE_END);
    // Closing, reading settings and discarding return nothing, so the check is only that they can
    // be repeated without a state, even with a null path.
    em_.emClose();
    em_.emClose();
    em_.emReadIni(name.b);
    em_.emReadIni(nullptr);
    em_.emDiscard();
    em_.emDiscard();
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(att, -1);
  }
}

TEST_F(MailExports, NoSelectedFoldersMeansNoLogonAtAll) {
  fakemail_add_folder(kMapi, "Inbox", "P");
  // Sections without any folder entry, one of them with a store folder set: having settings alone
  // must not cause a logon.
  Start("[KELM MAPI]\r\nDir=x\r\n[KELM VIM]\r\n");
  EXPECT_TRUE(Folders().empty());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(fakemail_logons(k), 0) << k;
}

TEST_F(MailExports, FoldersComeInKindOrderAndAFailedLogonSkipsItsFolders) {
  fakemail_set_logon(kCim, 0);
  // The sections stand in the file in another order than the kinds, so the expected list shows
  // that the order comes from the kinds. COMPUSERVE has two entries but cannot log on, and both
  // are missing from the result.
  Start(
      "[KELM OUTLOOK EXPRESS 5]\r\n1=O1\xB6oe\r\n"
      "[KELM COMPUSERVE]\r\nDir=c\r\n1=C1\xB6\r\n2=C2\xB6\r\n"
      "[KELM VIM]\r\n1=V1\xB6\r\n"
      "[KELM MAPI]\r\nDir=store\r\n1=M1\xB6p1\r\n2=M2\xB6p2\r\n");
  const std::vector<std::string> want = {"V1\xB6", "M1\xB6p1", "M2\xB6p2", "O1\xB6oe"};
  EXPECT_EQ(Folders(), want);
  // One attempt for the whole system in a walk, not one for each of its two folders.
  EXPECT_EQ(fakemail_logons(kCim), 1);
  // These two kinds have no section, so nothing asks them to log on.
  EXPECT_EQ(fakemail_logons(kPublic), 0);
  EXPECT_EQ(fakemail_logons(kInet), 0);
  EXPECT_STREQ(fakemail_logon_dir(kMapi), "store");
  // Walking again asks nobody to log on again.
  EXPECT_EQ(Folders(), want);
  EXPECT_EQ(fakemail_logons(kMapi), 1);
  EXPECT_EQ(fakemail_logons(kVim), 1);
  // The failed system is asked again on the next walk: its logon may work now.
  EXPECT_EQ(fakemail_logons(kCim), 2);
  em_.emDiscard();
  EXPECT_EQ(fakemail_logoffs(kMapi), 1);
  // A system that never got logged on is not logged off either, yet it is freed like the others.
  EXPECT_EQ(fakemail_logoffs(kCim), 0);
  EXPECT_EQ(fakemail_created(), fakemail_destroyed());
}

TEST_F(MailExports, AFolderCutToMaxLenAndTheEndOfTheWalkStays) {
  // 200 + 1 + 54 characters make 255, the longest entry a short string can carry.
  const std::string long_spec = std::string(200, 'n') + "\xB6" + std::string(54, 'p');
  Start("[KELM MAPI]\r\n1=" + long_spec + "\r\n");
  unsigned char buf[256];
  std::memset(buf, 0x55, sizeof buf);
  // With MaxLen 10 the bytes 0 to 10 are written, the length and ten characters, so byte 11 must
  // keep its fill value.
  ASSERT_EQ(em_.emGetFirstFolder(buf, 10), 1);
  EXPECT_EQ(Text(buf), long_spec.substr(0, 10));
  EXPECT_EQ(buf[11], 0x55);
  EXPECT_EQ(em_.emGetNextFolder(buf, 255), 0);
  EXPECT_EQ(em_.emGetNextFolder(buf, 255), 0);
  // The buffer has only 256 bytes, so the limit of 255 must hold whatever MaxLen says.
  ASSERT_EQ(em_.emGetFirstFolder(buf, 1000), 1);  // more than a short string holds
  EXPECT_EQ(Text(buf), long_spec);
  std::memset(buf, 0x55, sizeof buf);
  // MaxLen 0 still writes the length byte, and nothing after it.
  ASSERT_EQ(em_.emGetFirstFolder(buf, 0), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0x55);
  std::memset(buf, 0x55, sizeof buf);
  ASSERT_EQ(em_.emGetFirstFolder(buf, -1), 1);  // a negative length writes nothing
  EXPECT_EQ(buf[0], 0x55);
  // A folder was found even though there is nowhere to put it, so the answer is still 1.
  EXPECT_EQ(em_.emGetFirstFolder(nullptr, 255), 1);
}

TEST_F(MailExports, ItemsAreListedThroughTheCursorOfTheFolderWalk) {
  fakemail_set_attachments(kMapi, 1);
  fakemail_add_folder(kMapi, "Inbox", "P1");
  // The values for date and size are arbitrary; they only have to come back unchanged.
  AddItem(kMapi, "Hello", "K1", "a", 0x3C8A5000, 1234);
  AddItem(kMapi, "Hello (a.txt)", "K1-1", "att", 0x3C8A5000, 1234, true);
  AddItem(kMapi, "Two", "K2", "b", 7, 9);
  fakemail_add_folder(kMapi, "Bare", "");
  AddItem(kMapi, "Only", "K3", "c", 1, 1);
  for (const char* attachments : {"0", "1"}) {
    SCOPED_TRACE(attachments);
    // Discarding at the start of each pass drops the settings of the pass before, so "Attachments"
    // is the only difference between the two.
    em_.emDiscard();
    Start(std::string("[KELM MAPI]\r\nAttachments=") + attachments + "\r\n1=Inbox\xB6P1\r\n2=Bare\r\n");
    ASSERT_EQ(Folders().size(), 2u);
    // Listing works on the system of the folder walk's cursor, which the walk
    // above left on the last kind: it lists nothing there.
    EXPECT_TRUE(Items("Inbox\xB6P1").empty());
    unsigned char buf[256];
    // Starts the walk again, which puts the cursor back on MAPI, the only system with entries
    // here.
    ASSERT_EQ(em_.emGetFirstFolder(buf, 255), 1);
    const std::vector<Item> items = Items("Inbox\xB6P1");
    const bool with = attachments[0] == '1';
    // Without attachments the fake's second item is left out, and "Two" moves up behind "Hello".
    ASSERT_EQ(items.size(), with ? 3u : 2u);
    EXPECT_EQ(items[0].name, Name(kMapi, "Inbox", "Hello", "K1"));
    EXPECT_EQ(items[0].date, 0x3C8A5000);
    EXPECT_EQ(items[0].size, 1234);
    EXPECT_EQ(items[0].attachment, 0);
    if (with) {
      EXPECT_EQ(items[1].name, Name(kMapi, "Inbox", "Hello (a.txt)", "K1-1"));
      EXPECT_EQ(items[1].attachment, 1);
    }
    EXPECT_EQ(items.back().name, Name(kMapi, "Inbox", "Two", "K2"));
    // An entry without 0xB6: all of it is the name, the path is empty.
    const std::vector<Item> bare = Items("Bare");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].name, Name(kMapi, "Bare", "Only", "K3"));
    // A folder the system does not have gives an empty list and no error.
    EXPECT_TRUE(Items("Nowhere\xB6P9").empty());
  }
  // Null cells are left alone rather than written through.
  unsigned char buf[256];
  ASSERT_EQ(em_.emGetFirstFolder(buf, 255), 1);
  EXPECT_EQ(em_.emGetFirstHeader(Short("Inbox\xB6P1").b, buf, 255, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(em_.emGetNextHeader(nullptr, 255, nullptr, nullptr, nullptr), 1);
}

TEST_F(MailExports, RenderedTextIsMappedToReaderCodes) {
  struct Case {
    std::string text;
    std::vector<int32_t> codes;  // up to the first 26, then one more call
  };
  // In the second case CR gives 0, which does not touch the state, so the second line feed still
  // follows a line end: 0, 13, 0, 14. A third line feed in a row gives 14 again. A 0x0E byte in
  // the text also arrives as 14, but it did not come from a line feed, so the next one gives 13. A
  // NUL ends the item early, and 0xFF arrives as 255, not as a negative number.
  const Case cases[] = {
      {"a\n\nb", {97, 13, 14, 98, 26, 26}},
      {"\r\n\r\n", {0, 13, 0, 14, 26, 26}},
      {"\n\n\n", {13, 14, 14, 26, 26}},
      {"x\ny\nz", {'x', 13, 'y', 13, 'z', 26, 26}},
      {std::string("a\0b", 3), {97, 26, 26}},
      {"\x0E\n\xFF", {14, 13, 255, 26, 26}},
      {"", {26, 26}},
  };
  fakemail_add_folder(kMapi, "Inbox", "P");
  for (size_t i = 0; i < std::size(cases); ++i) AddItem(kMapi, "s" + std::to_string(i), "K" + std::to_string(i), cases[i].text);
  Start("[KELM MAPI]\r\n1=Inbox\xB6P\r\n");
  // The name says subject "s" while the items are called "s0", "s1" and so on; the first letter
  // and the key are what find the item.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ReadCodes(Name(kMapi, "Inbox", "s", "K" + std::to_string(i))), cases[i].codes) << i;
}

TEST_F(MailExports, TheFirstLetterOfANameSelectsTheSystem) {
  struct Case {
    std::string name;
    int kind;  // -1: no system
  };
  // The letter counts in either case and the rest of the display text may be missing. 0xCD is 'M'
  // with the high bit set (0x4D + 0x80) and must not pass for it.
  const Case cases[] = {
      {"Vim: a   [K]", kVim},   {"vim: a   [K]", kVim},  {"Mapi: a   [K]", kMapi}, {"mapi   [K]", kMapi},
      {"Public: a   [K]", kPublic}, {"CIM: a   [K]", kCim}, {"INet: a   [K]", kInet}, {"oe5: a   [K]", kOe},
      {"Xyz: a   [K]", -1},     {"1   [K]", -1},         {"", -1},                {"\xCD   [K]", -1},
  };
  for (int k = 0; k < 6; ++k) {
    fakemail_add_folder(k, "F", "P");
    // Each system's only item holds its own kind number as a digit, so the first character read
    // tells which system answered.
    AddItem(k, "s", "K", std::string(1, static_cast<char>('0' + k)));
  }
  // An empty settings file: opening by name needs neither a selected folder nor a folder walk.
  Start("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t size = -1, date = -1;
    const int32_t r = em_.emOpen(Short(c.name).b, &size, &date);
    EXPECT_EQ(r, c.kind >= 0 ? 1 : 0);
    if (c.kind < 0) continue;
    EXPECT_EQ(size, 1);
    TMailReadState rs{};
    EXPECT_EQ(em_.emGet(&rs), '0' + c.kind);
    em_.emClose();
  }
}

TEST_F(MailExports, AFailedOpenLeavesTheOpenItemAsItWas) {
  fakemail_add_folder(kMapi, "F", "P");
  AddItem(kMapi, "s", "K", "abc");
  Start("");
  int32_t size = 0, date = 0;
  ASSERT_EQ(em_.emOpen(Short("Mapi: s   [K]").b, &size, &date), 1);
  TMailReadState rs{};
  EXPECT_EQ(em_.emGet(&rs), 'a');
  // No system has this letter, so the call fails before the open item is given up, and reading
  // goes on at 'b'.
  EXPECT_EQ(em_.emOpen(Short("Xyz   [K]").b, &size, &date), 0);
  EXPECT_EQ(em_.emGet(&rs), 'b');
  // A second system's item releases the first, as one item is open at a time.
  fakemail_add_folder(kOe, "F", "P");
  AddItem(kOe, "s", "K", "oe");
  ASSERT_EQ(em_.emOpen(Short("OE5: s   [K]").b, &size, &date), 1);
  EXPECT_EQ(fakemail_closes(kMapi), 1);
  // The same read state is used on without zeroing it; that works here because the last character
  // was no line end.
  EXPECT_EQ(em_.emGet(&rs), 'o');
  em_.emClose();
  em_.emClose();
  // Two calls of emClose reach the mail system only once.
  EXPECT_EQ(fakemail_closes(kOe), 1);
  EXPECT_EQ(em_.emGet(&rs), KELMU_CODE_END);
  // An item the system does not know does not open and leaves nothing open.
  EXPECT_EQ(em_.emOpen(Short("OE5: s   [NOPE]").b, &size, &date), 0);
  EXPECT_EQ(em_.emGet(&rs), KELMU_CODE_END);
  // Null cells for size and date are not written through.
  EXPECT_EQ(em_.emOpen(Short("OE5: s   [K]").b, nullptr, nullptr), 1);
}

TEST_F(MailExports, AttachmentsArriveAsTemporaryFiles) {
  fakemail_set_attachments(kMapi, 1);
  fakemail_add_folder(kMapi, "F", "P");
  AddItem(kMapi, "s", "K", "message");
  // The 14 bytes include a NUL. In a message it would end the text, but the file must hold all of
  // them.
  AddItem(kMapi, "s (a.bin)", "K-1", std::string("bytes\0and more", 14), 0, 0, true);
  fakemail_set_logon(kCim, 0);
  Start("");
  unsigned char out[256];
  // The whole 250-character name goes in, as a listing would have given it.
  ASSERT_EQ(em_.emOpenAttach(Short(Name(kMapi, "F", "s (a.bin)", "K-1")).b, out, 255), 1);
  const std::string path = Text(out);
  EXPECT_EQ(kelm::test::ReadFile(path), std::string("bytes\0and more", 14));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file belongs to the caller once the call has succeeded, so the test removes it.
  unlink(path.c_str());
  // A message is no attachment; a system that cannot log on opens nothing.
  std::memset(out, 0x77, sizeof out);
  EXPECT_EQ(em_.emOpenAttach(Short(Name(kMapi, "F", "s", "K")).b, out, 255), 0);
  EXPECT_EQ(em_.emOpenAttach(Short("CIM: x   [K-1]").b, out, 255), 0);
  // A failed call must not leave anything in the buffer that could be taken for a path.
  EXPECT_EQ(out[0], 0x77);
}

TEST_F(MailExports, EmInitTwiceKeepsTheSettingsAndAReadOfAnotherStoreLogsOff) {
  fakemail_add_folder(kMapi, "Inbox", "P");
  Start("[KELM MAPI]\r\nDir=one\r\n1=Inbox\xB6P\r\n");
  ASSERT_EQ(Folders().size(), 1u);
  // A second emInit in the middle of use: the folder and the logon must still be there afterwards.
  em_.emInit();
  EXPECT_EQ(Folders().size(), 1u);
  EXPECT_EQ(fakemail_logons(kMapi), 1);
  // One object for each of the six kinds; a second set would make this 12.
  EXPECT_EQ(fakemail_created(), 6);
  // Another index folder's KELM.MAL names another store: the system logged on
  // to the first must not serve it.
  const std::string other = kelm::test::MakeTempDir("other") + "/KELM.MAL";
  kelm::test::WriteFile(other, "[KELM MAPI]\r\nDir=two\r\n1=Inbox\xB6P\r\n");
  em_.emReadIni(Short(other).b);
  // The logoff happens while the new settings are read, before any folder of the new store is
  // asked for.
  EXPECT_EQ(fakemail_logoffs(kMapi), 1);
  EXPECT_EQ(Folders().size(), 1u);
  EXPECT_STREQ(fakemail_logon_dir(kMapi), "two");
  // The same store read again keeps its logon.
  em_.emReadIni(Short(other).b);
  EXPECT_EQ(Folders().size(), 1u);
  // One logon for each of the two stores; reading the second file again and walking once more adds
  // none.
  EXPECT_EQ(fakemail_logons(kMapi), 2);
}

TEST_F(MailExports, TheEngineNamesTheFileInWindowsFormAndInAnyCase) {
  kelm::test::WriteFile(dir_ + "/kelm.mal", "[KELM VIM]\r\n1=V\xB6\r\n");
  // The file on disk is in lower case with a plain path. The library gets a drive letter,
  // backslashes and upper case, and has to find the same file.
  std::string win = "C:" + dir_ + "\\KELM.MAL";
  for (char& c : win)
    if (c == '/') c = '\\';
  em_.emInit();
  em_.emReadIni(Short(win).b);
  EXPECT_EQ(Folders(), std::vector<std::string>{"V\xB6"});
}

TEST_F(MailExports, AKindWithoutASystemListsAndOpensNothing) {
  // Must come before Start, because the systems are created in emInit.
  fakemail_set_present(kMapi, 0);
  fakemail_add_folder(kMapi, "Inbox", "P");
  AddItem(kMapi, "s", "K", "x");
  // MAPI is selected both by a pattern and by an entry, so its absence from the walk can only come
  // from the missing system.
  Start("[KELM MAPI]\r\nFolders=*\r\n1=Inbox\xB6P\r\n[KELM VIM]\r\n1=V\xB6\r\n");
  EXPECT_EQ(Folders(), std::vector<std::string>{"V\xB6"});
  int32_t size = 0, date = 0;
  EXPECT_EQ(em_.emOpen(Short("Mapi: s   [K]").b, &size, &date), 0);
  // Five of the six kinds; no object is made for the kind that is not there.
  EXPECT_EQ(fakemail_created(), 5);
}

TEST_F(MailExports, AnyOrderOfCallsIsSafe) {
  // Calls in a random order with random arguments, as a confused or hostile
  // host might make them: every answer stays in its range, nothing breaks.
  for (int k = 0; k < 6; ++k) {
    fakemail_set_attachments(k, k % 2);
    // Kind 3 never gets to log on, so the calls also meet a system that has selected folders but
    // cannot serve them.
    fakemail_set_logon(k, k != 3);
    for (int f = 0; f < 2; ++f) {
      const std::string folder = "F" + std::to_string(f);
      fakemail_add_folder(k, folder.c_str(), ("P" + std::to_string(f)).c_str());
      AddItem(k, "s", "K" + std::to_string(f), "a\r\nb\n\nc");
      AddItem(k, "s (x.txt)", "K" + std::to_string(f) + "-1", "att", 0, 0, true);
    }
  }
  const std::string mal = dir_ + "/KELM.MAL";
  kelm::test::WriteFile(mal, "[KELM MAPI]\r\nFolders=*\r\nAttachments=1\r\n[KELM VIM]\r\n1=F0\xB6P0\r\n"
                             "[KELM COMPUSERVE]\r\n1=F1\xB6P1\r\n[KELM OUTLOOK EXPRESS 5]\r\nFolders=f?\r\n");
  // The seed is fixed, so the calls come in the same order on every run and a failing step number
  // can be reached again.
  std::mt19937 rng(20261215);
  // A message, an attachment, an item of the system that cannot log on, an unknown letter, an
  // empty name, one of full length without any key, and a short name in lower case.
  const std::string names[] = {Name(kMapi, "F0", "s", "K0"), Name(kOe, "F1", "s (x.txt)", "K1-1"),
                               Name(kCim, "F1", "s", "K1"), "Xyz", "", std::string(255, '\xFF'), "v   [K0]"};
  const std::string specs[] = {"F0\xB6P0", "F1\xB6P1", "", "\xB6", std::string(255, '\xB6')};
  // The buffer holds 256 bytes, so 100000 must be cut to 255 and -5 must write nothing.
  const int32_t lens[] = {255, 0, 1, -5, 100000};
  unsigned char buf[256];
  TMailReadState rs{};
  for (int i = 0; i < 20000; ++i) {
    const int32_t len = lens[rng() % std::size(lens)];
    const std::string& name = names[rng() % std::size(names)];
    int32_t d = 0, z = 0, a = 0, r = 0;
    switch (rng() % 12) {
      case 0: em_.emInit(); break;
      // Discards only about once in 96 steps; otherwise most calls would find no state and just
      // give their empty answers.
      case 1: if (rng() % 8 == 0) em_.emDiscard(); break;
      case 2: em_.emReadIni(Short(mal).b); break;
      case 3: r = em_.emGetFirstFolder(buf, len); break;
      case 4: r = em_.emGetNextFolder(buf, len); break;
      case 5: r = em_.emGetFirstHeader(Short(specs[rng() % std::size(specs)]).b, buf, len, &d, &z, &a); break;
      case 6: r = em_.emGetNextHeader(buf, len, &d, &z, &a); break;
      case 7: r = em_.emOpen(Short(name).b, &z, &d); break;
      case 8:
        // A saved attachment is removed at once, so that thousands of steps do not fill the
        // temporary folder.
        if ((r = em_.emOpenAttach(Short(name).b, buf, len)) == 1) unlink(Text(buf).c_str());
        break;
      case 9:
      case 10: {
        // One read state serves all items and is never zeroed again, and half of the calls pass
        // null; the code must stay within 0 to 255 all the same.
        const int32_t c = em_.emGet(rng() % 2 ? &rs : nullptr);
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 255);
        break;
      }
      case 11: em_.emClose(); break;
    }
    // The calls without a result leave r at 0, so the check holds for every branch.
    ASSERT_TRUE(r == 0 || r == 1) << i;
    ASSERT_TRUE(a == 0 || a == 1) << i;
  }
}

}  // namespace
