// An Outlook Express store (folders.dbx and three folder files, built from
// the layout) indexed through the real mail-store library: CREATE lists and
// indexes every message and attachment under the system's names and keys, the
// words are found, a found message opens with its hits, and UPDATE after a
// message is added to a folder file and another removed finds those two.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "kelmu632.h"
#include "mailstore/test_support/dbx_builder.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/message_box.h"
#include "platform/win/module_loader.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/file_caps.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
using namespace kelm::mail;
namespace plat = kelm::plat;

// Message n of a folder: its own word "wordNf" so that each is found alone.
test::DbxMessage Message(const std::string& folder, int n) {
  test::DbxMessage m;
  m.id = "<" + std::to_string(n) + "." + folder + "@example.com>";
  m.subject = "Note " + std::to_string(n) + " of " + folder;
  m.received = test::FileTimeOf(2006, 3, 1 + n % 28, 10, 0, 0);
  m.raw = test::MakeRfc822(m.subject, "Body of the note carries uniq" + std::to_string(n) + folder.substr(0, 1) +
                                          " and harbour\r\n");
  m.body_field = n % 2 ? test::BodyField::kDirect : test::BodyField::kDataArea;
  return m;
}

struct Folder {
  std::string file, name;
  std::vector<test::DbxMessage> messages;
};

test::DbxBuilder WriteFolder(const std::string& dir, const Folder& f) {
  test::DbxBuilder b(kDbxKindMessages, f.name);
  for (const auto& m : f.messages) b.AddMessage(m);
  b.BuildTree(9);
  kelm::test::WriteFile(dir + "/" + f.file, b.bytes);
  return b;
}

class OeStore : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostSession::SetUp());
    dir_ = kelm::test::MakeTempDir("oeindex");
    store_ = kelm::test::MakeTempDir("oestore");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.MAL",
                          "[KELM OUTLOOK EXPRESS 5]\r\nDir=" + store_ + "\r\nAttachments=1\r\nFolders=*\r\n");
    // Three folders, 200 messages: one without an id, one without a body,
    // two with attachments.
    folders_ = {{"Inbox.dbx", "Inbox", {}}, {"Sent Items.dbx", "Sent Items", {}}, {"Drafts.dbx", "Drafts", {}}};
    for (int n = 0; n < 200; ++n) folders_[n % 3].messages.push_back(Message(folders_[n % 3].name, n));
    folders_[0].messages[5].id.reset();
    folders_[1].messages[7].raw.reset();
    folders_[0].messages[9].raw = test::MakeRfc822("With notes", "see attached",
                                                   {{"soundings.txt", "text/plain", "wombat soundings at dawn\r\n"}});
    folders_[0].messages[9].subject = "With notes";
    folders_[2].messages[3].raw = test::MakeRfc822(
        "Two files", "two attached",
        {{"tides.txt", "text/plain", "gannet tides\r\n"}, {"chart.bin", "application/octet-stream", "\x01\x02"}});
    folders_[2].messages[3].subject = "Two files";
    test::DbxBuilder list(kDbxKindFolders);
    for (size_t i = 0; i < folders_.size(); ++i) {
      list.AddFolder(folders_[i].file, static_cast<uint32_t>(i + 1));
      built_.push_back(WriteFolder(store_, folders_[i]));
    }
    list.BuildTree();
    kelm::test::WriteFile(store_ + "/folders.dbx", list.bytes);

    const std::string modules = kelm::test::MakeTempDir("mod");
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libKELMU632.so", modules + "/libKELMU632.so");
    plat::SetModuleFolder(modules);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    HostSession::TearDown();
    plat::SetModuleFolder("");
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

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  std::string All() const { return kelm::e2e::Joined(lines_); }
  int Count(const std::string& line) const { return kelm::e2e::Count_Of(lines_, line); }

  std::string dir_, store_;
  std::vector<Folder> folders_;
  std::vector<test::DbxBuilder> built_;
  std::vector<std::string> lines_;  // the run's message lines
};

TEST_F(OeStore, CreateIndexesEveryMessageAndAttachmentUnderTheSystemsNames) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  // 67 + 67 + 66 messages, one of them bodiless, plus three attachments.
  EXPECT_EQ(Count("E-Mail Inbox\t 68 files."), 1) << All();
  EXPECT_EQ(Count("E-Mail Sent Items\t 66 files."), 1) << All();
  EXPECT_EQ(Count("E-Mail Drafts\t 68 files."), 1) << All();
  EXPECT_EQ(Found("harbour").size(), 197u);

  const auto one = Found("uniq0I");
  ASSERT_EQ(one.size(), 1u);
  const std::string& name = *one.begin();
  // The result list shows the display part of the name (the keys are the
  // reader's and the system's tests').
  EXPECT_EQ(name, "OE5: Inbox - Note 0 of Inbox");
  // The message without an id is found under its time key, the bodiless one not at all.
  EXPECT_EQ(Found("uniq15I").size(), 1u);
  EXPECT_EQ(Found("uniq22S").size(), 0u);

  // Words of the attachments are found in the attachments, named with their part.
  const auto wombat = Found("wombat");
  ASSERT_EQ(wombat.size(), 1u);
  EXPECT_NE(wombat.begin()->find("With notes (soundings.txt)"), std::string::npos) << *wombat.begin();
  const auto gannet = Found("gannet");
  ASSERT_EQ(gannet.size(), 1u);
  EXPECT_NE(gannet.begin()->find("Two files (tides.txt)"), std::string::npos) << *gannet.begin();

  // A found message opens from the store with its hits marked.
  ASSERT_EQ(Found("uniq0I").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 53);
  bool marked = false, subject = false;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    marked = marked || std::string(text).find("\x06uniq0I\x02") != std::string::npos;
    subject = subject || std::string(text).find("Subject: Note 0 of Inbox") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  EXPECT_TRUE(subject);
  Close_Document(h, err_);
}

TEST_F(OeStore, UpdateFindsTheMessageAddedAndTheOneRemoved) {
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  ASSERT_EQ(Found("uniq3I").size(), 1u);
  // As Outlook Express does: the new message is appended, the removed one
  // left where it was, and the tree written anew; the others keep their places.
  test::DbxBuilder& inbox = built_[0];
  inbox.Forget(inbox.objects()[1]);  // message 3
  inbox.AddMessage(Message("Inbox", 900));
  inbox.BuildTree(9);
  kelm::test::WriteFile(store_ + "/Inbox.dbx", inbox.bytes);
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE"));
  EXPECT_EQ(Found("uniq3I").size(), 0u);
  EXPECT_EQ(Found("uniq900I").size(), 1u);
  EXPECT_EQ(Found("harbour").size(), 197u);
  EXPECT_EQ(Count("E-Mail Inbox\t 68 files."), 1) << All();
  // The run took out the one and read the other, and touched nothing else.
  int removed = 0, removed_files = 0, read = 0;
  for (const std::string& l : lines_) {
    removed += l.rfind("OE5: Inbox - Note 3 of Inbox\t", 0) == 0;
    removed_files += l.rfind("1 files of ", 0) == 0 && l.find(" words removed.") != std::string::npos;
    read += l.find("\tReading") != std::string::npos;
  }
  EXPECT_EQ(removed, 1) << All();
  EXPECT_EQ(removed_files, 1) << All();
  EXPECT_EQ(read, 1) << All();
  EXPECT_EQ(Count("E-Mail     \tOE5: Inbox - Note 900 of Inbox\tReading"), 1) << All();
}

// The library as any host binds it: every attachment of the store, fetched
// through emOpenAttach, is a file of the bytes that were put in; the message
// text read through emGet ends in 26.
TEST_F(OeStore, TheFunctionsHandOverAttachmentFilesOfTheBytesPutIn) {
  void* lib = dlopen((kelm::test::BinaryDir() + "/libKELMU632.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto bind = [&](const char* name) { return dlsym(lib, name); };
  auto emInit = reinterpret_cast<TemInit>(bind("emInit"));
  auto emDiscard = reinterpret_cast<TemDiscard>(bind("emDiscard"));
  auto emReadIni = reinterpret_cast<TemReadIni>(bind("emReadIni"));
  auto emGetFirstFolder = reinterpret_cast<TemGetFirstFolder>(bind("emGetFirstFolder"));
  auto emGetNextFolder = reinterpret_cast<TemGetNextFolder>(bind("emGetNextFolder"));
  auto emGetFirstHeader = reinterpret_cast<TemGetFirstHeader>(bind("emGetFirstHeader"));
  auto emGetNextHeader = reinterpret_cast<TemGetNextHeader>(bind("emGetNextHeader"));
  auto emOpenAttach = reinterpret_cast<TemOpenAttach>(bind("emOpenAttach"));
  auto emOpen = reinterpret_cast<TemOpen>(bind("emOpen"));
  auto emGet = reinterpret_cast<TemGet>(bind("emGet"));
  auto emClose = reinterpret_cast<TemClose>(bind("emClose"));
  ASSERT_TRUE(emInit && emDiscard && emReadIni && emGetFirstFolder && emGetNextFolder && emGetFirstHeader &&
              emGetNextHeader && emOpenAttach && emOpen && emGet && emClose);
  auto shorts = [](const std::string& s) {
    std::string b(1, static_cast<char>(s.size()));
    return b + s;
  };
  auto text = [](const unsigned char* b) { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); };
  emInit();
  const std::string ini = shorts(dir_ + "/KELM.MAL");
  emReadIni(reinterpret_cast<const unsigned char*>(ini.data()));
  std::vector<std::string> contents, names;
  unsigned char folder[256], name[256], temp[256];
  int32_t date = 0, size = 0, attachment = 0, messages = 0;
  for (int32_t f = emGetFirstFolder(folder, 255); f & 0xFF; f = emGetNextFolder(folder, 255)) {
    for (int32_t h = emGetFirstHeader(folder, name, 255, &date, &size, &attachment); h & 0xFF;
         h = emGetNextHeader(name, 255, &date, &size, &attachment)) {
      if (!attachment) {
        ++messages;
        continue;
      }
      ASSERT_EQ(emOpenAttach(name, temp, 255) & 0xFF, 1) << text(name);
      std::string native;
      ASSERT_EQ(plat::ResolvePath(text(temp), plat::ResolveMode::kExisting, &native), 0) << text(temp);
      contents.push_back(kelm::test::ReadFile(native));
      names.push_back(text(name).substr(0, text(name).find("   [")));
      std::filesystem::remove(native);
    }
  }
  EXPECT_EQ(messages, 199);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{std::string("\x01\x02"), "gannet tides\r\n", "wombat soundings at dawn\r\n"}));
  ASSERT_EQ(names.size(), 3u);

  // A message read through emGet.
  const std::string doc = std::string(reinterpret_cast<const char*>(name + 1), name[0]);
  ASSERT_EQ(emOpen(name, &size, &date) & 0xFF, 1) << doc;
  TMailReadState st{};
  std::string codes;
  for (int i = 0; i <= size + 1; ++i) codes += static_cast<char>(emGet(&st));
  EXPECT_NE(codes.find("Subject: Note"), std::string::npos);
  EXPECT_EQ(codes.back(), KELMU_CODE_END);
  emClose();
  emDiscard();
  dlclose(lib);
}

// A folder file or a store that cannot be read is not one emptied: UPDATE
// keeps its messages as indexed, says which folder and why, and with nothing
// else read ends in the error of a run that indexed nothing.
TEST_F(OeStore, UpdateKeepsTheMessagesOfAFolderFileItCannotRead) {
  namespace fs = std::filesystem;
  std::vector<std::string> boxes;
  const plat::MessageBoxHook old_box = plat::SetMessageBoxHook([&](plat::HWND, const char* t, const char*, unsigned) {
    boxes.push_back(t ? t : "");
    return plat::IDOK;
  });
  ASSERT_NO_FATAL_FAILURE(Run("CREATE"));
  const size_t all = Found("harbour").size();
  ASSERT_GT(all, 190u);
  const std::string inbox = store_ + "/Inbox.dbx", moved = store_ + ".away";
  const std::string sound = kelm::test::ReadFile(inbox);
  struct Case {
    const char* what;
    std::function<void()> harm;
    const char* box;  // a part of the message the library shows; "" for none
    bool fails;       // nothing could be read: the run ends in error
  };
  const Case cases[] = {
      {"the store folder is gone", [&] { fs::rename(store_, moved); }, "", true},
      {"the folder file is gone", [&] { fs::remove(inbox); }, "", false},
      {"the folder file may not be read", [&] { fs::permissions(inbox, fs::perms::none); },
       "DBX open error. Not available: no permission to read it.", false},
      {"a folder in its place", [&] { fs::remove(inbox), fs::create_directory(inbox); },
       "DBX open error. Not available: a folder stands in its place.", false},
      {"a text file in its place", [&] { kelm::test::WriteFile(inbox, std::string(3000, 'x')); },
       "Error reading DBX file.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    Close_Find(err_);
    Close_Database(err_);
    messages_.got.clear();
    boxes.clear();
    {
      const kelm::test::WithoutFileCapabilities as_a_user;
      ZUD_Function("UPDATE", err_);
    }
    if (c.fails) EXPECT_NE(Text(err_).find("Nothing could be indexed"), std::string::npos) << Text(err_);
    else EXPECT_EQ(Text(err_), "");
    bool said = false;
    for (const std::string& m : messages_.got)
      said |= !m.empty() && m[0] == 'M' &&
              (Text(m.c_str() + 1, 255).rfind("E-Mail folder not read whole - the indexed mail of its system is kept: Inbox", 0) == 0 ||
               (c.fails && Text(m.c_str() + 1, 255).rfind("E-Mail: no mail folder", 0) == 0));
    std::string report;
    for (const std::string& m : messages_.got)
      if (!m.empty() && m[0] == 'M') report += Text(m.c_str() + 1, 255) + "\n";
    EXPECT_TRUE(said) << report << Text(err_);
    if (*c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
    }
    if (fs::exists(moved)) fs::rename(moved, store_);
    fs::remove_all(inbox);
    kelm::test::WriteFile(inbox, sound);
    err_[0] = 0;
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
    EXPECT_EQ(Found("harbour").size(), all);
    EXPECT_EQ(Found("uniq3I").size(), 1u);
  }
  plat::SetMessageBoxHook(old_box);
}

}  // namespace
