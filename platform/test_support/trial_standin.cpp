// A stand-in for the trial helper program whose one kind of work fails on
// purpose (faulty_trial.h).
#include "platform/test_support/faulty_trial.h"

namespace {

bool MakeWork(const std::string& kind, const std::vector<std::string>& args, kelm::plat::mapi::TrialWork* work) {
  if (kind != kelm::plat::mapi::test::kFaultyTrial) return false;
  *work = kelm::plat::mapi::test::FaultyTrialWork(args);
  return true;
}

}  // namespace

int main(int argc, char** argv) { kelm::plat::mapi::TrialHelperMain(argc, argv, MakeWork); }
