// Concording throughput through the exports: a generated corpus of small text
// documents (seeded, Zipf vocabulary) is added to a new index in one run.
// Prints documents per second, input MB per second and index bytes per input
// byte. Usage: concord_bench [documents] [work folder]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/fs/drive_map.h"

namespace {

uint32_t g_seed = 20261215;
uint32_t Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return (g_seed >> 8) & 0xFFFFFF;
}

std::vector<std::string> Vocabulary(size_t n) {
  static const char* const kParts[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "vo", "pe", "dan", "gor",
                                       "shi", "bel", "tum", "wex", "qua", "zor", "fin", "ost", "ure"};
  std::vector<std::string> v;
  for (size_t i = 0; v.size() < n; ++i) {
    std::string w;
    for (size_t k = i + 1; k > 0; k /= 20) w += kParts[k % 20];
    v.push_back(w);
  }
  return v;
}

std::string Win(const std::string& native) {
  const auto w = kelm::plat::NativeToWin(native);
  return w ? *w : native;
}

int64_t FolderBytes(const std::string& dir, const char* prefix) {
  int64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0) total += e.file_size();
  return total;
}

bool Ok(const char* what, const char* err) {
  if (!err[0]) return true;
  std::fprintf(stderr, "%s: %.*s\n", what, KELM_ERROR_TEXT_SIZE, err);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int docs = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string work = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "concord-bench").string();
  std::filesystem::remove_all(work);
  const std::string corpus = work + "/docs", index = work + "/index";
  std::filesystem::create_directories(corpus);
  std::filesystem::create_directories(index);

  // The corpus: mail-sized bodies of 50 to 2000 words, Zipf-distributed.
  const std::vector<std::string> vocab = Vocabulary(20000);
  int64_t input_bytes = 0;
  std::vector<std::string> files;
  for (int i = 0; i < docs; ++i) {
    std::string text = "Subject: message " + std::to_string(i) + "\n\n";
    const int words = 50 + static_cast<int>(Next() % 1950);
    for (int w = 0; w < words; ++w) {
      const double u = (Next() + 1) / 16777217.0;
      const size_t rank = static_cast<size_t>(std::pow(static_cast<double>(vocab.size()), u)) - 1;
      text += vocab[rank % vocab.size()];
      text += (w % 12 == 11) ? "\n" : " ";
      if (w % 97 == 96) text += "\n";
    }
    const std::string path = corpus + "/m" + std::to_string(i) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    input_bytes += static_cast<int64_t>(text.size());
    files.push_back(Win(path));
  }

  if (chdir(index.c_str()) != 0) return 1;
  std::ofstream("KELM.CFG", std::ios::binary) << "FORMATS ASCII\r\n";
  std::ofstream("KELM.CWD", std::ios::binary) << "THE A AN OF AND TO IN\r\n";
  char err[KELM_ERROR_TEXT_SIZE] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  Init_Instance(0, "C:\\KELM", &info, &handle, err);
  if (!Ok("Init_Instance", err)) return 1;
  Create_Database(err);
  if (!Ok("Create_Database", err)) return 1;
  Open_Rules(err);

  const auto t0 = std::chrono::steady_clock::now();
  Open_Database(Win(index).c_str(), 1, err);
  if (!Ok("Open_Database", err)) return 1;
  Start_Concording_Run(err);
  if (!Ok("Start_Concording_Run", err)) return 1;
  int failed = 0;
  for (const std::string& f : files)
    if (Concord_From_File(f.c_str(), 0, 0, 2, err) == 0) ++failed;
  const auto t1 = std::chrono::steady_clock::now();
  Close_Concording_Run(err);
  if (!Ok("Close_Concording_Run", err)) return 1;
  Close_Database(err);
  const auto t2 = std::chrono::steady_clock::now();
  Close_Rules(0, err);
  Close_Instance(err);

  const double read_s = std::chrono::duration<double>(t1 - t0).count();
  const double total_s = std::chrono::duration<double>(t2 - t0).count();
  const int64_t index_bytes = FolderBytes(index, "KELM.IX");
  std::printf("documents            %d (%d failed to open)\n", docs, failed);
  std::printf("input                %.1f MB\n", input_bytes / 1048576.0);
  std::printf("reading              %.2f s\n", read_s);
  std::printf("with final merge     %.2f s\n", total_s);
  std::printf("documents per second %.0f\n", docs / total_s);
  std::printf("input MB per second  %.2f\n", input_bytes / 1048576.0 / total_s);
  std::printf("index bytes          %lld\n", static_cast<long long>(index_bytes));
  std::printf("index bytes / input  %.3f\n", static_cast<double>(index_bytes) / static_cast<double>(input_bytes));
  return 0;
}
