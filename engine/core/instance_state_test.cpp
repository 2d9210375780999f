/*
 * Checks that copied sets share no structs and that State<T>() follows the installed set pointer.
 */
#include "engine/core/instance_state.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm {
namespace {

struct CounterState {
  int counter = 7;  // a load-time value other than zero
  std::string name;
};

TEST(InstanceState, CopiesAreIndependentAndStartFromTheSource) {
  StateSet base;
  base.Get<CounterState>().counter = 11;
  StateSet copy(base);
  EXPECT_EQ(copy.Get<CounterState>().counter, 11);
  copy.Get<CounterState>().counter = 12;
  copy.Get<CounterState>().name = "x";
  EXPECT_EQ(base.Get<CounterState>().counter, 11);
  EXPECT_TRUE(base.Get<CounterState>().name.empty());

  StateSet fresh;
  EXPECT_EQ(fresh.Get<CounterState>().counter, 7);
}

TEST(InstanceState, CurrentSetSwitchesByPointer) {
  StateSet a, b;
  SetCurrentStateSet(&a);
  State<CounterState>().counter = 1;
  SetCurrentStateSet(&b);
  // Set b has no CounterState until this call creates one, so it shows the default 7 and not the 1
  // written to a.
  EXPECT_EQ(State<CounterState>().counter, 7);
  SetCurrentStateSet(&a);
  EXPECT_EQ(State<CounterState>().counter, 1);
  // Both sets die with this test, so the global pointer must not keep pointing at b or a.
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
