// Stub: the runtime folder; the implementation follows.
#include "platform/ipc/runtime_dir.h"

namespace kelm::plat {

std::string RuntimeDir() { return {}; }

}  // namespace kelm::plat
