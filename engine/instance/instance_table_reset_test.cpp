// Every test of this binary starts with the instance table as a fresh process
// has it, whatever the test before it left current: the binary runs its tests
// in one process, in any order.
#include <gtest/gtest.h>

#include "engine/instance/instances.h"

namespace kelm {
namespace {

class InstanceTableReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { Inst_Reset_For_Testing(); }
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new InstanceTableReset);
  return true;
}();

}  // namespace
}  // namespace kelm
