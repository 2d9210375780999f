// Shared main of the programs' tests. Before any test runs it gives the
// process its own home, XDG, settings, runtime and temporary folders, a fixed
// time zone and locale, and the offscreen platform, then makes the
// application object the widgets need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelm::test {
void SetScratchDir(const std::string& dir);
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* base_env = std::getenv("KELM_TEST_ROOT");
  fs::path base = base_env ? fs::path(base_env) : fs::temp_directory_path();
  std::string tmpl = (base / "kelmqt-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 2;
  }
  const fs::path root(tmpl);
  const struct {
    const char* var;
    const char* folder;
  } kFolders[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "home/.config"},
                  {"XDG_DATA_HOME", "home/.local/share"},
                  {"XDG_CACHE_HOME", "home/.cache"},
                  {"XDG_RUNTIME_DIR", "xdg-runtime"},
                  {"KELM_SETTINGS_DIR", "settings"},
                  {"KELM_RUNTIME_DIR", "runtime"},
                  {"TMPDIR", "tmp"}};
  for (const auto& f : kFolders) {
    fs::create_directories(root / f.folder);
    setenv(f.var, (root / f.folder).c_str(), 1);
  }
  fs::permissions(root / "xdg-runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tzset();
  kelm::test::SetScratchDir((root / "tmp").string());

  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (!std::getenv("KELM_KEEP_TEST_DIRS")) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return rc;
}
