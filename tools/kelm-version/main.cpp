// Prints the versions of the platform layer and of the engine (the engine's
// through Init_Instance, as a host sees it).
#include <cstdio>
#include <cstring>
#include <string>

#include "kelm632.h"
#include "platform/version.h"

int main() {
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
  return 0;
}
