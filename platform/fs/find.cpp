#include "platform/fs/find.h"

#include "platform/fs/errors.h"

namespace kelm::plat {

// Provisional: the interface compiles; the implementation lands next.
int FindFirst(std::string_view, uint32_t, FindEntry*, int32_t* handle) {
  *handle = 0;
  return kFsGenFailure;
}
int FindNext(int32_t, FindEntry*) { return kFsNoMoreFiles; }
int FindClose(int32_t) { return kFsOk; }
bool MatchesPattern(std::string_view, std::string_view) { return false; }

}  // namespace kelm::plat
