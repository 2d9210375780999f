/*
 * Asks the processor on the first call and keeps the answer; builds for other targets answer
 * false.
 */
#include "engine/core/cpu_features.h"

namespace kelm {

bool Cpu_Has_Avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace kelm
