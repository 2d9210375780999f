/*
 * Wraps malloc and free so that the caller's pointer is null after a free or a failed allocation.
 */
#include "engine/core/mem_block.h"

#include <cstdlib>

#include "engine/core/error.h"

namespace kelm {

void Mem_Get(void*& p, size_t n) {
  p = nullptr;
  // malloc(0) may return null, which would pass for a failure.
  void* block = std::malloc(n == 0 ? 1 : n);
  if (!block) Err_Report(kErrMemory, {});  // fatal: does not return
  p = block;
}

void Mem_Free(void*& p) {
  if (p) std::free(p);
  p = nullptr;
}

}  // namespace kelm
