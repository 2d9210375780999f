// The rich conversion's settings file through the real utility library: with
// neither the index folder nor the engine folder holding kelmrhtm.cfg, the
// engine has KELMU632's WYSHTML write the default one (without any window)
// into its folder, and hands that file to the HTML export server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelm632.h"
#include "kelm632_developer.h"
#include "platform/win/module_loader.h"
#include "tests/e2e/host_text.h"
#include "tests/support/rich_html_defaults.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kelm::e2e::Text;

constexpr int16_t kHtmlFormat = 49;
constexpr uint16_t kOptHtml = 0x100;

TEST(RichSettingsFile, TheUtilityLibraryWritesTheDefaultsForTheEngine) {
  const std::string engine = kelm::test::MakeTempDir("richengine");
  const std::string mods = kelm::test::MakeTempDir("richmods");
  const std::string docs = kelm::test::MakeTempDir("richdocs");
  // The stand-in export server and the real utility library as modules.
  fs::copy_file(kelm::test::BinaryDir() + "/libhtml_server_standin.so", mods + "/libHTMSERV.so");
  fs::create_symlink(kelm::test::BinaryDir() + "/libKELMU632.so", mods + "/libKELMU632.so");
  // A build without the programs has the library without its dialogs, whose
  // export also writes the settings file.
  void* library = dlopen((mods + "/libKELMU632.so").c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  const bool has_wyshtml = dlsym(library, "WYSHTML") != nullptr;
  dlclose(library);
  if (!has_wyshtml) GTEST_SKIP() << "the utility library is built without its dialogs";
  kelm::plat::SetModuleFolder(mods);
  void* server = dlopen((mods + "/libHTMSERV.so").c_str(), RTLD_NOW);
  ASSERT_NE(server, nullptr) << dlerror();

  TInstanceInfo info{};
  int16_t handle = 0;
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  Init_Instance(0, kelm::test::WinPath(engine).c_str(), &info, &handle, err);
  ASSERT_GT(handle, 0) << Text(err);
  kelm::test::WriteFile(docs + "/tides.htm", "<html><body><p>Tide tables</p></body></html>");
  ASSERT_EQ(KELM_Dev_Line_Open((kelm::test::WinPath(docs) + "tides.htm").c_str(), kHtmlFormat, kOptHtml, KELM_YES), 0);
  EXPECT_EQ(KELM_Dev_Line_Format(), 50) << "read as the HTML the server made";
  KELM_Dev_Line_Close(err);

  EXPECT_EQ(kelm::test::ReadFile(engine + "/kelmrhtm.cfg"), kelm::test::kDefaultRichHtmlFile);
  const std::string log = reinterpret_cast<const char* (*)()>(dlsym(server, "standin_log"))();
  EXPECT_NE(log.find("UpdateFromIniFile " + engine + "/kelmrhtm.cfg\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("WYSHTML"), std::string::npos) << "the stand-in's own WYSHTML is not the one called";

  Close_Instance(err);
  kelm::plat::SetModuleFolder("");
  dlclose(server);
}

}  // namespace
