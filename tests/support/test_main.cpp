// Shared main of every unit and end-to-end test binary. Before any test runs it
// gives the process its own settings, runtime and temporary folders and a fixed
// time zone and locale, so that tests are independent of the machine and of each
// other when CTest runs them in parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kelm::test {
void SetScratchDir(const std::string& dir);
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* base_env = std::getenv("KELM_TEST_ROOT");
  fs::path base = base_env ? fs::path(base_env) : fs::temp_directory_path();
  std::string tmpl = (base / "kelmtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 2;
  }
  fs::path root(tmpl);
  fs::create_directories(root / "settings");
  fs::create_directories(root / "runtime");
  fs::create_directories(root / "tmp");
  setenv("KELM_SETTINGS_DIR", (root / "settings").c_str(), 1);
  setenv("KELM_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  tzset();
  kelm::test::SetScratchDir((root / "tmp").string());

  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  ::testing::InitGoogleTest(&argc, argv);
  pid_t owner = getpid();
  int rc = RUN_ALL_TESTS();
  // Forked children that return here must not remove the parent's folders.
  if (getpid() == owner && !std::getenv("KELM_KEEP_TEST_DIRS")) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return rc;
}
