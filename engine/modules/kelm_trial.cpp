// kelm-trial: the helper program in which the old C parsers' work on outside
// input is tried before the process that asks does it (platform/mapi/
// helper_trial.h). It knows libpst's work on a store (platform/mapi) and
// chmlib's on a compiled-help file (engine/input), so it stands above both.
#include "engine/input/chm/chm_trial.h"
#include "platform/mapi/helper_trial.h"
#include "platform/mapi/mapi.h"

namespace {

using kelm::plat::mapi::TrialWork;

bool MakeWork(const std::string& kind, const std::vector<std::string>& args, TrialWork* work) {
  if (kind == kelm::plat::mapi::kStoreTrial && args.size() == 1) {
    *work = kelm::plat::mapi::StoreTrialWork(args[0]);
  } else if (kind == kelm::kChmTrial && !args.empty()) {
    *work = kelm::Chm_Trial_Work(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) { kelm::plat::mapi::TrialHelperMain(argc, argv, MakeWork); }
