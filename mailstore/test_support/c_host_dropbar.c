/* A plain C host of the drop bar, as the bar's host program calls it: loads
 * libKELMU632.so by path, binds IKW by name and runs it with a home folder.
 * usage: c_host_dropbar <libKELMU632.so> <home folder>; exits 0 when IKW
 * returned (at once when a bar already runs), 1 when it cannot be bound. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "kelmu632.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: c_host_dropbar <libKELMU632.so> <home folder>\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  TIKW ikw = (TIKW)dlsym(lib, "IKW");
  if (!ikw) {
    fprintf(stderr, "IKW is not exported\n");
    return 1;
  }
  unsigned char home[256];
  size_t n = strlen(argv[2]);
  if (n > 255) n = 255;
  home[0] = (unsigned char)n;
  memcpy(home + 1, argv[2], n);
  ikw(home);
  return 0;
}
