/*
 * Keeps the path of one scratch folder for the whole process and makes numbered sub-folders under
 * it. SetScratchDir has to run before the first MakeTempDir, which builds its path from the stored
 * one. The file helpers and the two path lookups do not use that state.
 */
#include "tests/support/test_env.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelm::test {

namespace {
std::string g_scratch;
}

void SetScratchDir(const std::string& dir) { g_scratch = dir; }

const std::string& ScratchDir() { return g_scratch; }

std::string MakeTempDir(const std::string& hint) {
  // The counter is shared by all hints, so calls with "web" and then "d" give web-0 and d-1.
  static std::atomic<int> counter{0};
  fs::path p = fs::path(g_scratch) / (hint + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends here too, because writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BinaryDir() {
  char buf[4096];
  // readlink adds no terminator, so one byte is kept back for the zero stored at buf[n].
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

std::string SourcePath(const std::string& relative) {
  return (fs::path(KELM_SOURCE_DIR) / relative).string();
}

}  // namespace kelm::test
