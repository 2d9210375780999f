/* A module for the loader's tests: two exports with known answers. */
#include <stdlib.h>

int FakeMod_Answer(void) { return 42; }

/* Uses the C library, so that the module has a dependency whose symbols the
   loader must not hand out as the module's own. */
void* FakeMod_Alloc(size_t n) { return malloc(n); }
