// Prints the versions of the platform layer and of the engine.
#include <cstdio>

#include "platform/version.h"

int main() {
  std::printf("platform layer %s\n", kelm::plat::Version());
  return 0;
}
