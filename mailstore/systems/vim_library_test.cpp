/*
 * Tests the search for the library, its binding and the mail system built on it, using a real
 * shared object that plays the library. StandIn copies that object to a place the search looks in
 * and opens it as well, so a test can fill its post office beforehand and read its call log and
 * open handle count afterwards. The fixture gives each test an empty module folder, clears WIN.INI
 * and the registry keys, and records message boxes. Tests then log on through the mail system or
 * the mail-store functions, and the last one checks VimProgramFolder by itself.
 */
#include "mailstore/systems/vim_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mailstore/config/mail_ini.h"
#include "mailstore/config/mail_store.h"
#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/systems/mail_system_kind.h"
#include "mailstore/systems/vim_mail_system.h"
#include "mailstore/test_support/system_walk.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"
#include "platform/win/module_loader.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

namespace fs = std::filesystem;
using test::ListFolder;
using test::ReadAllCodes;

constexpr const char* kNotesKey = "Software\\Lotus\\Notes";

// The stand-in library (tests/support/vim_library_standin.c) copied under a
// name the system seeks, with its set-up functions.
class StandIn {
 public:
  // Opening the copy here and again in the code under test yields the same loaded image, so what
  // is set up through Fn is what the mail system sees. The copy must therefore be in place before
  // the logon.
  StandIn(const std::string& folder, const std::string& file, const char* built = "libvim_standin.so")
      : path_(folder + "/" + file) {
    fs::create_directories(folder);
    fs::copy_file(kelm::test::BinaryDir() + "/" + built, path_, fs::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW);
  }
  ~StandIn() {
    // This is a reference separate from the provider's, which keeps the image and its log readable
    // after Logoff.
    if (handle_) dlclose(handle_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  template <class F>
  F Fn(const char* name) const {
    // Nothing checks F against the symbol, so it must repeat the signature of the C function
    // exactly.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // A post office of three messages in two folders.
  void PostOffice() const {
    // The reset comes first, so the log and the messages start afresh.
    Fn<void (*)()>("vimstandin_reset")();
    Fn<void (*)(const char*, const char*, const char*)>("vimstandin_set_post_office")("\\\\po\\ccmail", "ann", "");
    auto add = Fn<void (*)(const char*, const char*, int, int, int, int, int, int, const char*, const char*,
                           const char*, const char*, const char*)>("vimstandin_add_message");
    add("Inbox", "Budget", 2006, 1, 5, 14, 20, 30, "Bob", "bob@po", "Ann", "ann@po", "The budget figures\r\n");
    // Goes to the message added last, so Carl becomes a second recipient of "Budget".
    Fn<void (*)(const char*, const char*)>("vimstandin_add_recipient")("Carl", "carl@po");
    add("Projects", "Plans", 2006, 2, 6, 9, 0, 0, "Dora", "dora@po", "Ann", "ann@po", "plans text");
    // Recipient and text are empty here, which makes "Lunch" the message with the least content.
    add("Inbox", "Lunch", 2006, 3, 7, 12, 30, 10, "Eve", "eve@po", "", "", "");
  }
  std::string Log() const { return Fn<const char* (*)()>("vimstandin_log")(); }
  int OpenHandles() const { return Fn<int (*)()>("vimstandin_open_handles")(); }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// Module folder, WIN.INI, registry and message box hook outlive a single test, so SetUp and
// TearDown both put them into a known state.
class VimLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetVimProvider(nullptr);
    modules_ = kelm::test::MakeTempDir("vimmods");
    // The folder is new and empty: the search by name fails unless a test puts a library there.
    plat::SetModuleFolder(modules_);
    Clean();
    // Answers OK at once and keeps the text, so no box waits for a user and tests can check what
    // was shown, or that nothing was.
    old_box_ = plat::SetMessageBoxHook([this](plat::HWND, const char* t, const char*, unsigned) {
      boxes_.push_back(t ? t : "");
      return plat::IDOK;
    });
  }
  void TearDown() override {
    Clean();
    plat::SetModuleFolder("");
    plat::SetMessageBoxHook(old_box_);
  }
  // Also called between the cases of the folder test, where a setting left from one case could
  // decide the next.
  static void Clean() {
    fs::remove(plat::ProfilePath("win.ini"));
    plat::RegDeleteKey(plat::RegRoot::kLocalMachine, kNotesKey);
    plat::RegDeleteKey(plat::RegRoot::kCurrentUser, "Software\\KELM\\Mail");
  }

  std::string modules_;
  std::vector<std::string> boxes_;
  plat::MessageBoxHook old_box_;
};

// VIM32.DLL by name: its functions bound, the post office's folders and
// messages listed and rendered through it, and everything closed at logoff.
TEST_F(VimLibraryTest, FoundByNameBoundAndListing) {
  StandIn vim(modules_, "libVIM32.so");
  ASSERT_NE(vim.handle(), nullptr) << dlerror();
  vim.PostOffice();
  auto s = NewVimMailSystem(kVim);
  ASSERT_TRUE(s->Logon({}));
  auto list = s->GetFolderList();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetFolder(0)->Name, "Inbox");
  EXPECT_EQ(list->GetFolder(1)->Name, "Projects");
  EXPECT_EQ(list->GetFolder(0)->Path, "");
  const auto items = ListFolder(*s, "", "Inbox", true);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].DocName.rfind("Vim: Inbox \xB7 Budget  ", 0), 0u) << items[0].DocName;
  EXPECT_EQ(items[1].DocName.rfind("Vim: Inbox \xB7 Lunch  ", 0), 0u);
  // The figure in the listing; opening the same message below gives its real length, 133.
  EXPECT_EQ(items[0].Size, 100000);
  // Packed as a DOS date and time: year 2006 - 1980 = 26, month 1, day 5, hour 14, minute 20, and
  // 30 seconds halved to 15.
  EXPECT_EQ(items[0].Date, static_cast<int32_t>((26 << 25) | (1 << 21) | (5 << 16) | (14 << 11) | (20 << 5) | 15));
  EXPECT_EQ(ListFolder(*s, "", "Projects", false).size(), 1u);

  int32_t size = 0, date = 0;
  ASSERT_TRUE(s->OpenMessage(items[0].DocName, size, date));
  EXPECT_EQ(date, items[0].Date);
  const std::string codes = ReadAllCodes(*s);
  // The NULs are added as one-character strings because a literal would end at them. The break
  // after \x0E before "Date" is needed too, since D and a are hex digits and would be read as part
  // of the escape.
  EXPECT_EQ(codes, std::string("From: Bob   (bob@po)\x0E") + "Date: Jan 05, 2006,  02:20:30 PM\x0E" +
                       "To: Ann   (ann@po)" + std::string(1, '\0') + "\r    Carl   (carl@po)\x0E" +
                       "Subject: Budget\x0E" + std::string(1, '\0') + "\r" + "The budget figures" +
                       std::string(1, '\0') + "\r\x1A")
      << codes;
  // Every code before the closing \x1A: 21 for From, 33 for Date, 41 for the two recipients, 16
  // for Subject, 2 for the blank line, 18 for the text and 2 for its line end.
  EXPECT_EQ(size, 133);
  s->CloseMessage();
  ASSERT_TRUE(s->OpenMessage(items[1].DocName, size, date));
  EXPECT_NE(ReadAllCodes(*s).find("Subject: Lunch\x0E"), std::string::npos);
  s->CloseMessage();
  s->Logoff();
  // Closing runs in reverse order of opening: container, session, library. The listing and message
  // calls made above do not show up in this log.
  EXPECT_EQ(vim.Log(),
            "VIMInitialize;VIMOpenSession;VIMOpenMessageContainer;VIMCloseMessageContainer;VIMCloseSession;"
            "VIMTerminate");
  EXPECT_EQ(vim.OpenHandles(), 0);
  EXPECT_TRUE(boxes_.empty());
}

// Not by name: in the mail program's folder, as WIN.INI or the Notes key
// names it, in Linux or Windows form, under any of the loader's names.
TEST_F(VimLibraryTest, FoundInTheMailProgramsFolder) {
  const std::string root = kelm::test::MakeTempDir("vimprog");
  // Turns "/tmp/x" into "C:\tmp\x", so the cases with Windows paths need the path to be mapped
  // back to the native folder.
  const std::string win_root = "C:" + [&] {
    std::string w = root;
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }();
  const struct {
    const char* what;
    std::string win_ini;
    std::string notes_path;
    const char* file;
  } cases[] = {
      {"cc:Mail's ProgramPath", "[cc:mail]\r\nProgramPath=" + root + "/ccmail\r\n", "", "libVIM32.so"},
      {"ProgramPath with its backslash", "[cc:mail]\r\nProgramPath=" + win_root + "\\ccmail2\\\r\n", "",
       "vim32.so"},
      {"Lotus Mail's Program", "[cc:mail]\r\nProgramPath=\r\n[LotusMail]\r\nProgram=" + win_root +
                                   "\\lmail\\LMAIL.EXE /x\r\n",
       "", "libvim32.so"},
      {"the Notes key", "", root + "/notes", "libVIM32.so"},
      {"the Notes key after a folder without the library", "[cc:mail]\r\nProgramPath=" + root + "/empty\r\n",
       win_root + "\\notes2", "VIM32.so"},
  };
  fs::create_directories(root + "/empty");
  // Matched to the cases by position through n, so a new case needs its folder at the same place
  // here.
  const std::string folders[] = {"ccmail", "ccmail2", "lmail", "notes", "notes2"};
  int n = 0;
  for (const auto& c : cases) {
    Clean();
    if (!c.win_ini.empty()) kelm::test::WriteFile(plat::ProfilePath("win.ini"), c.win_ini);
    if (!c.notes_path.empty()) {
      plat::RegKey k;
      ASSERT_EQ(k.Create(plat::RegRoot::kLocalMachine, kNotesKey), plat::kRegOk);
      ASSERT_EQ(k.WriteString("Path", c.notes_path), plat::kRegOk);
    }
    // Lies outside modules_, which stays empty in this test, so only the configured folder can
    // lead to it. Each case has its own copy.
    StandIn vim(root + "/" + folders[n++], c.file);
    ASSERT_NE(vim.handle(), nullptr) << c.what;
    vim.PostOffice();
    auto s = NewVimMailSystem(kVim);
    ASSERT_TRUE(s->Logon({})) << c.what;
    EXPECT_EQ(s->GetFolderList()->Count(), 2) << c.what;
    s->Logoff();
    EXPECT_EQ(vim.Log().rfind("VIMInitialize;VIMOpenSession;", 0), 0u) << c.what << ": " << vim.Log();
  }
}

// No library, or one without VIMInitialize or VIMOpenSession: the logon
// fails without a word and the library is not kept.
TEST_F(VimLibraryTest, AbsentOrNotTheLibraryFailsTheLogon) {
  // Nothing has been put into modules_ and Clean has removed the other places to look, so the
  // search runs to its end.
  auto s = NewVimMailSystem(kVim);
  EXPECT_FALSE(s->Logon({}));
  std::string why;
  EXPECT_EQ(LoadVimLibrary(&why), nullptr);
  EXPECT_NE(why.find("no VIM library"), std::string::npos) << why;

  const std::string path = modules_ + "/libVIM32.so";
  fs::copy_file(kelm::test::BinaryDir() + "/libvim_standin_nosession.so", path);
  EXPECT_FALSE(s->Logon({}));
  EXPECT_FALSE(s->LoggedOn);
  EXPECT_EQ(LoadVimLibrary(&why), nullptr);
  EXPECT_NE(why.find("VIMOpenSession"), std::string::npos) << why;
  // RTLD_NOLOAD gives a handle only for an object that is still loaded; null shows that neither
  // the logon nor the direct call kept a reference.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "freed again";
  EXPECT_TRUE(boxes_.empty());
}

// A refused logon shows the library's status text from the second failure
// on, then the dialog; cancelling it ends the session with the library.
TEST_F(VimLibraryTest, RefusedLogonShowsTheLibrarysStatusText) {
  StandIn vim(modules_, "libVIM32.so");
  vim.PostOffice();
  // Replaces the empty password set by PostOffice, so the logon with empty values is refused.
  vim.Fn<void (*)(const char*, const char*, const char*)>("vimstandin_set_post_office")("\\\\po\\ccmail", "ann",
                                                                                        "secret");
  int dialogs = 0;
  // Returning true tries again and false gives up. The first refusal brings only the dialog; the
  // second brings the one message box and then the dialog that is cancelled.
  SetVimLoginHook([&](TVimLoginValues* v) {
    ++dialogs;
    if (dialogs == 1) return true;  // the same values again
    EXPECT_EQ(v->Name, "ann");
    return false;
  });
  auto s = NewVimMailSystem(kVim);
  EXPECT_FALSE(s->Logon({}));
  // The hook refers to the local counter, so it must be removed before the test returns.
  SetVimLoginHook(nullptr);
  EXPECT_EQ(dialogs, 2);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Status 2\r\rThe post office refused the logon");
  // No session was ever opened, hence no VIMCloseSession before VIMTerminate.
  EXPECT_EQ(vim.Log(), "VIMInitialize;VIMOpenSession;VIMOpenSession;VIMTerminate");
  EXPECT_EQ(vim.OpenHandles(), 0);
}

// The mail-store functions' road: KELM.MAL selects every folder of system 0.
TEST_F(VimLibraryTest, ThroughTheMailStoreFunctions) {
  StandIn vim(modules_, "libVIM32.so");
  vim.PostOffice();
  const std::string ini = kelm::test::MakeTempDir("vimindex") + "/KELM.MAL";
  kelm::test::WriteFile(ini, "[KELM VIM]\r\nFolders=*\r\n");
  CreateMailSystems();
  std::shared_ptr<TMailState> state = CurrentMailState();
  ASSERT_TRUE(state);
  ReadMailIni(*state, ini);
  std::vector<std::string> specs;
  std::vector<TMailHeader> items;
  std::string spec;
  // The headers of a folder are read to the end before the next folder is asked for, as both walks
  // use the same state.
  for (bool more = GetFirstFolder(*state, &spec); more; more = GetNextFolder(*state, &spec)) {
    specs.push_back(spec);
    TMailHeader h;
    for (bool m = GetFirstHeader(*state, spec, &h); m; m = GetNextHeader(*state, &h)) items.push_back(h);
  }
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0], "Inbox\xB6");
  ASSERT_EQ(items.size(), 3u);
  int32_t size = 0, date = 0;
  // Items follow the folders, not the order of adding: two from Inbox, then "Plans" from Projects
  // at index 2, though it was added second.
  ASSERT_TRUE(OpenItem(*state, items[2].DocName, &size, &date));
  TMailReadState rs{};
  std::string codes;
  // The end code stops the loop before it is appended, so codes holds only the message.
  for (int32_t c = 0; (c = ReadItemChar(*state, rs)) != KELMU_CODE_END;) codes += static_cast<char>(c);
  EXPECT_EQ(codes.rfind("From: Dora   (dora@po)\x0E", 0), 0u) << codes;
  EXPECT_NE(codes.find("plans text"), std::string::npos);
  CloseItem(*state);
  FreeMailSystems();
  // Counted after FreeMailSystems, which has to close whatever the walk and the opened item left
  // open in the library.
  EXPECT_EQ(vim.OpenHandles(), 0);
}

// Covers a root folder, whose separator must stay, a path with forward slashes, and programs
// without a folder, where a slash in the arguments must not count.
TEST(VimProgramFolder, TheFolderOfTheProgramBeforeItsArguments) {
  const struct {
    const char* program;
    const char* folder;
  } cases[] = {
      {"C:\\LOTUS\\MAIL\\LMAIL.EXE /x", "C:\\LOTUS\\MAIL\\"},
      {"C:\\LMAIL.EXE", "C:\\"},
      {"/opt/lotus/lmail", "/opt/lotus/"},
      {"LMAIL.EXE /x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VimProgramFolder(c.program), c.folder) << c.program;
}

}  // namespace
}  // namespace kelm::mail
