// Prints the versions of the platform layer and of the engine (the engine's
// through Init_Instance, as a host sees it), then the version block of each
// delivered file beside this tool, or of each file named on the command line.
// Exits 1 when the engine does not start or a named file has no version.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/file_version_info.h"
#include "platform/version.h"

namespace {

const char* const kDeliveredFiles[] = {"KELMemail", "KELMemailIndexer", "libKELM632.so", "libKELMU632.so"};

std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("platform layer %s\n", kelm::plat::Version());

  TInstanceInfo info;
  std::memset(&info, 0, sizeof info);
  char err[KELM_ERROR_TEXT_SIZE];
  int16_t handle = 0;
  Init_Instance(0, "", &info, &handle, err);
  if (err[0] != '\0') {
    size_t n = 0;
    while (n < sizeof err && err[n]) ++n;
    std::fprintf(stderr, "engine: %.*s\n", static_cast<int>(n), err);
    return 1;
  }
  std::string version(info.version, strnlen(info.version, sizeof info.version));
  std::printf("engine %s build %d\n", version.c_str(), static_cast<int>(info.build));
  Close_Instance(err);

  // Named files must carry a version; the delivered ones are listed when present.
  std::vector<std::string> files(argv + 1, argv + argc);
  const bool named = !files.empty();
  if (!named)
    for (const char* f : kDeliveredFiles) files.push_back(OwnFolder() + "/" + f);
  int rc = 0;
  for (const std::string& f : files) {
    if (!named && access(f.c_str(), F_OK) != 0) continue;
    kelm::plat::TFileVersionNumbers v;
    if (!kelm::plat::ReadFileVersion(f, &v)) {
      std::fprintf(stderr, "%s: no version block\n", f.c_str());
      rc = 1;
      continue;
    }
    std::printf("%s %d.%d.%d.%d\n", f.substr(f.rfind('/') + 1).c_str(), v.major, v.minor, v.release, v.build);
  }
  return rc;
}
