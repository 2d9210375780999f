#include "engine/input/bridges/mail_bridge.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Loads the stand-in mail store as libKELMU632.so from a folder of its own.
class MailBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::MakeTempDir("mailmod");
    const std::string lib = folder_ + "/libKELMU632.so";
    std::filesystem::copy_file(test::BinaryDir() + "/libkelmu_standin.so", lib);
    plat::SetModuleFolder(folder_);
    // Opening a file that is already loaded yields the same library with the same data, so the
    // items added through this handle are those the bridge sees. The handle also keeps the log
    // readable after the bridge has unloaded.
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr) << dlerror();
    reset_ = reinterpret_cast<void (*)()>(dlsym(standin_, "standin_reset"));
    add_ = reinterpret_cast<void (*)(const char*, const char*, int32_t, int32_t, const char*, int32_t)>(
        dlsym(standin_, "standin_add"));
    log_ = reinterpret_cast<const char* (*)()>(dlsym(standin_, "standin_log"));
    reset_();
    Path_Set_Index_Folder("C:\\idx\\a\\");
  }
  // A reference left behind would make the next test's load return at once, with the module from
  // this test's folder still bound.
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Mal_Bridge_Unload();
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
  }
  std::string Log() const { return log_(); }

  // An item that ends at its size shows {26} as well, since the reader gives that code after the
  // last byte of the image.
  std::string Item_Text(const char* name) {
    if (!test::OpenForTest(name, kFmtMail, 0)) return "<not open>";
    const auto codes = test::ReadCodes();
    Line_Close_Document();
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return test::ShowBytes(s);
  }

  std::string folder_;
  void* standin_ = nullptr;
  void (*reset_)() = nullptr;
  void (*add_)(const char*, const char*, int32_t, int32_t, const char*, int32_t) = nullptr;
  const char* (*log_)() = nullptr;
};

TEST_F(MailBridgeTest, AnItemIsReadUpToItsSizeOrItsEndCode) {
  const std::string long_text(150, 'w');
  const struct {
    const char* name;
    int32_t size;
    std::string text;
    std::string shown;
  } cases[] = {
      {"INet: a   [k1]", 0, long_text, std::string(100, 'w') + "{26}"},  // size 0 reads 100 bytes
      {"INet: b   [k2]", 500, "ab\x1A" "cd", "ab{26}"},                   // ends at the first 26
      {"INet: c   [k3]", 3, "abcdef", "abc{26}"},                         // cut at the size
      {"INet: d   [k4]", 50, "one\rtwo\x0E" "three", "one{13}two{14}three{26}"},
  };
  // In the second text the literal is split after \x1A, since the following "cd" would otherwise
  // be read as more hex digits.
  for (const auto& c : cases) add_("Inbox", c.name, 0x34567890, c.size, c.text.c_str(), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(Item_Text(c.name), c.shown) << c.name;
    EXPECT_EQ(Rdr().LineWidth, 92);
  }
}

// An item longer than the engine reads of one is cut there, and the reader
// says so for the run's report; an item that ends before its declared size
// was read whole.
TEST_F(MailBridgeTest, AnItemPastTheBoundIsMarkedCut) {
  // This is 67,108,868 bytes, 4 past the bound of 67,108,864. The long item fills the bound
  // without an end code and is marked cut. The short one declares the same size, but its end code
  // arrives after "ab", so it is not.
  const std::string longer = std::string(size_t{64} << 20, 'w') + "tail";
  add_("Inbox", "INet: long   [k1]", 0x34567890, static_cast<int32_t>(longer.size()), longer.c_str(), 0);
  add_("Inbox", "INet: short   [k2]", 0x34567890, static_cast<int32_t>(longer.size()), "ab", 0);
  add_("Inbox", "INet: plain   [k3]", 0x34567890, 3, "abc", 0);
  for (const auto& [name, cut] : {std::pair{"INet: long   [k1]", true}, std::pair{"INet: short   [k2]", false},
                                  std::pair{"INet: plain   [k3]", false}}) {
    ASSERT_TRUE(test::OpenForTest(name, kFmtMail, 0)) << name;
    EXPECT_EQ(Rdr().text_cut.str(), cut ? "only its first 64 MB read" : "") << name;
    Line_Close_Document();
  }
}

TEST_F(MailBridgeTest, TheStoreIsSetUpAgainOnlyWhenTheIndexFolderChanges) {
  add_("Inbox", "INet: a   [k1]", 0, 5, "hello", 0);
  Item_Text("INet: a   [k1]");
  Item_Text("INet: a   [k1]");
  Path_Set_Index_Folder("C:\\idx\\b\\");
  Item_Text("INet: a   [k1]");
  // The second read adds only an open, as the folder is unchanged. The first setup has no discard
  // because no folder was set before it.
  EXPECT_EQ(Log(), "init;readini:C:\\idx\\a\\KELM.MAL;open;open;discard;init;readini:C:\\idx\\b\\KELM.MAL;open;");
}

TEST_F(MailBridgeTest, InstancesShareOneLoadAndTheLastOneDiscards) {
  StateSet a, b;
  SetCurrentStateSet(&a);
  ASSERT_TRUE(Mal_Bridge_Load());
  // Only a sets up the folder; b's reference adds no entry to the log.
  Mal_Apply_Folder("C:\\idx\\a\\");
  SetCurrentStateSet(&b);
  ASSERT_TRUE(Mal_Bridge_Load());
  Mal_Bridge_Unload();
  EXPECT_EQ(Log(), "init;readini:C:\\idx\\a\\KELM.MAL;");  // a still holds it
  EXPECT_FALSE(Mal_Bridge_Loaded());
  Mal_Bridge_Unload();  // b holds nothing now: nothing happens
  SetCurrentStateSet(&a);
  EXPECT_TRUE(Mal_Bridge_Loaded());
  Mal_Bridge_Unload();
  EXPECT_EQ(Log(), "init;readini:C:\\idx\\a\\KELM.MAL;discard;");
  // Both state sets end with this test, so neither may stay current for TearDown.
  SetCurrentStateSet(nullptr);
}

TEST_F(MailBridgeTest, AnAttachmentOpensFromATemporaryCopyThatGoesAtClose) {
  add_("Inbox", "INet: a   [k1-3]", 0, 0, "attached words\r\n", 1);
  ASSERT_TRUE(test::OpenForTest("INet: a   [k1-3]", 2, 0));
  std::string native;
  // The native path is taken while the document is open, so that the file can be looked for again
  // after the close has erased it.
  plat::ResolvePath(Rdr().delete_at_close.view(), plat::ResolveMode::kCreate, &native);
  EXPECT_TRUE(std::filesystem::exists(native)) << native;
  LinePending pending;
  const auto lines = test::ReadLines(pending);
  Line_Close_Document();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("attached words"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(native));
  // A name whose mark holds no number after its last "-" is an item.
  Rdr().Format = 2;
  // The letter after the dash is no digit, so the path is left as it is and the open fails as for
  // a missing file. The log below therefore holds a single attach.
  EXPECT_EQ(Line_Open_Document("INet: a   [k-x]"), 1);
  Line_Close_Document();
  EXPECT_EQ(Log(), "init;readini:C:\\idx\\a\\KELM.MAL;attach;");
}

// A library that lacks the mail-store names counts as missing.
TEST_F(MailBridgeTest, WithoutTheLibraryMailItemsCannotBeOpened) {
  const std::string other = test::MakeTempDir("nomod");
  std::filesystem::copy_file(test::BinaryDir() + "/libFAKEMOD.so", other + "/libKELMU632.so");
  plat::SetModuleFolder(other);
  // The pointer is cleared so that TearDown does not close the handle a second time.
  dlclose(standin_);
  standin_ = nullptr;
  Rdr().Format = kFmtMail;
  EXPECT_EQ(Line_Open_Document("INet: a   [k1]"), 1);
  Line_Close_Document();
  // Binding fails at the first missing name, before the instance is entered as a holder.
  EXPECT_FALSE(Mal_Bridge_Loaded());
}

}  // namespace
}  // namespace kelm
