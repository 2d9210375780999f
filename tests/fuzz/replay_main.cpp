// Replays a fuzz target's corpus: every file of the folders (or the files) named
// on the command line is fed once to LLVMFuzzerTestOneInput. The targets keep
// their work folders for the life of the process, as a fuzzer runs them, so
// the replay gives them a temporary folder of its own and removes it at the end.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void RunOne(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string own = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-replay-XXXXXX";
  if (!mkdtemp(own.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("TMPDIR", own.c_str(), 1);
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    fs::path arg(argv[i]);
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::recursive_directory_iterator(arg))
        if (e.is_regular_file()) RunOne(e.path()), ++count;
    } else if (fs::exists(arg)) {
      RunOne(arg), ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  std::error_code ec;
  fs::remove_all(own, ec);
  return 0;
}
