#include "engine/input/chm/chm_trial.h"

#include <chm_lib.h>

#include <memory>

#include "engine/input/chm/chm_stream_read.h"

namespace kelm {

plat::mapi::TrialWork Chm_Trial_Work(const std::string& path, const std::vector<std::string>& streams) {
  plat::mapi::TrialWork work;
  work.kind = kChmTrial;
  work.args = {path};
  work.args.insert(work.args.end(), streams.begin(), streams.end());
  // The helper's till it ends (it is never opened in the process that asks).
  auto handle = std::make_shared<chmFile*>(nullptr);
  work.setup = [path, handle] {
    *handle = chm_open(path.c_str());
    return *handle != nullptr;
  };
  work.visit = [streams, handle](uint64_t item) {
    if (item >= streams.size()) return;
    uint64_t read = 0;
    Chm_Read_Stream(*handle, streams[item], &read, [](std::string_view) { return true; });
  };
  return work;
}

}  // namespace kelm
