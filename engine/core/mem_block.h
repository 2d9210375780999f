// The engine's allocation entry for plain memory blocks: a failed allocation is
// the fatal engine error 1000.
#pragma once

#include <cstddef>

namespace kelm {

// Sets p to nil, allocates n bytes (at least one) and stores the block in p.
void Mem_Get(void*& p, size_t n);
// Frees p when it is not nil and sets it to nil.
void Mem_Free(void*& p);

template <class T>
void Mem_Get(T*& p, size_t n) {
  void* v = nullptr;
  p = nullptr;
  Mem_Get(v, n);
  p = static_cast<T*>(v);
}

template <class T>
void Mem_Free(T*& p) {
  void* v = p;
  Mem_Free(v);
  p = nullptr;
}

}  // namespace kelm
