// The eleven mail-store functions: thin frames over the process-wide mail state.
#include "include/kelmu632.h"

extern "C" {

void emInit(void) {}
void emDiscard(void) {}
void emReadIni(const unsigned char*) {}
int32_t emGetFirstFolder(unsigned char*, int32_t) { return 0; }
int32_t emGetNextFolder(unsigned char*, int32_t) { return 0; }
int32_t emGetFirstHeader(const unsigned char*, unsigned char*, int32_t, int32_t*, int32_t*,
                         int32_t*) {
  return 0;
}
int32_t emGetNextHeader(unsigned char*, int32_t, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t emOpen(const unsigned char*, int32_t*, int32_t*) { return 0; }
int32_t emOpenAttach(const unsigned char*, unsigned char*, int32_t) { return 0; }
int32_t emGet(TMailReadState*) { return KELMU_CODE_END; }
void emClose(void) {}

}  // extern "C"
