#include "engine/input/chm/chm_trial.h"

#include <chm_lib.h>

#include <memory>

#include "engine/input/chm/chm_stream_read.h"

namespace kelm {

plat::mapi::TrialWork Chm_Trial_Work(const std::string& path, const std::string& stream) {
  plat::mapi::TrialWork work;
  work.kind = kChmTrial;
  work.args = {path, stream};
  // The helper's till it ends (it is never opened in the process that asks).
  auto handle = std::make_shared<chmFile*>(nullptr);
  work.setup = [path, handle] {
    *handle = chm_open(path.c_str());
    return *handle != nullptr;
  };
  work.visit = [stream, handle](uint64_t) {
    uint64_t read = 0;
    Chm_Read_Stream(*handle, stream, &read, [](std::string_view) { return true; });
  };
  return work;
}

}  // namespace kelm
