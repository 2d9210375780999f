// kelm-pack OUTPUT FOLDER [NAME...]: packs the named files of FOLDER, in that
// order, into the home page's resource archive; without names, every file of
// FOLDER by name.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/homepage/resource_archive.h"

namespace fs = std::filesystem;

// Reads every input into memory and packs it before the output is touched, so an unreadable file
// ends the run with 1 and an existing archive stays as it was; wrong usage gives 2.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kelm-pack OUTPUT FOLDER [NAME...]\n");
    return 2;
  }
  try {
    const fs::path folder = argv[2];
    std::vector<std::string> names(argv + 3, argv + argc);
    if (names.empty()) {
      for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
      // Directory iteration has no defined order; sorting by byte value makes it repeatable, with
      // "B.txt" before "a.txt".
      std::sort(names.begin(), names.end());
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names) {
      std::ifstream in(folder / name, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "kelm-pack: cannot read %s\n", (folder / name).c_str());
        return 1;
      }
      files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    const std::string archive = kelm::PackResourceArchive(files);
    // Kept beside the output so that the rename stays within one file system.
    const std::string tmp = std::string(argv[1]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
      // Flushing brings out buffered write errors, such as a full disk, before the rename; the
      // enclosing block then closes the stream.
      if (!out.flush()) {
        std::fprintf(stderr, "kelm-pack: cannot write %s\n", tmp.c_str());
        return 1;
      }
    }
    // Replaces an existing output; a failure throws and ends in the handler below.
    fs::rename(tmp, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelm-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
