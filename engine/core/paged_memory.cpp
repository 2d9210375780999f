#include "engine/core/paged_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"

namespace kelm {

namespace {

TVmBlock* BlockOrNull(int16_t block) {
  if (block < 1 || block > kVmBlockCount) return nullptr;
  TVmBlock& b = State<VmState>().blocks[block - 1];
  return b.in_use ? &b : nullptr;
}

size_t ObjectBytes(int64_t pages) {
  return static_cast<size_t>(pages < 1 ? 1 : pages) * kVmPageBytes;
}

size_t g_block_limit_for_testing = 0;

// The large object a thread freed last, kept for its next large block.
constexpr size_t kKeptMin = size_t{8} << 20, kKeptMax = size_t{32} << 20;
struct KeptObject {
  unsigned char* base = nullptr;
  size_t bytes = 0;
  void Release() {
    std::free(base);
    base = nullptr;
    bytes = 0;
  }
  ~KeptObject() { Release(); }
};
KeptObject& Kept() {
  static thread_local KeptObject kept;
  return kept;
}

// The advice for the whole `unit`-aligned stretches inside [base, base + bytes).
void AdviseWhole(void* base, size_t bytes, uintptr_t unit, int advice) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(base) + unit - 1) & ~(unit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(base) + bytes) & ~(unit - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void Vm_Advise_Huge_Pages(void* base, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes >= 4 * kHuge) AdviseWhole(base, bytes, kHuge, MADV_HUGEPAGE);
}

void Vm_Lend_Back(void* base, size_t bytes) { AdviseWhole(base, bytes, 4096, MADV_FREE); }

void Vm_Init() { State<VmState>() = VmState{}; }

int16_t Vm_Alloc_Block() {
  auto& st = State<VmState>();
  for (int i = 0; i < kVmBlockCount; ++i) {
    TVmBlock& b = st.blocks[i];
    if (b.in_use) continue;
    void* p = std::malloc(ObjectBytes(0));
    if (!p) Err_Report(kErrMemory, "Cannot create Global Memory");
    b.base = static_cast<unsigned char*>(p);
    b.page_count = 0;
    b.capacity = ObjectBytes(0);
    b.in_use = true;
    return static_cast<int16_t>(i + 1);
  }
  Err_Report(kErrMemory, "VM control blocks exhausted");
  return 0;  // not reached: 1000 is fatal
}

void Vm_Grow_Block(int16_t block, int32_t pages) {
  TVmBlock* b = BlockOrNull(block);
  if (!b || pages < 0) Err_Internal("HrVm-06");
  // Bounded by the int32 page count and by memory: a block may pass 2 GB (the
  // reference list of a word in every message of a large mailbox).
  const int64_t want = int64_t{b->page_count} + pages;
  if (want > INT32_MAX || static_cast<uint64_t>(want) > SIZE_MAX / kVmPageBytes)
    Err_Report(kErrMemory,
               "Cannot extend global memory due to fragmentation. Close other apps and try again.");
  const size_t bytes = ObjectBytes(want);
  const bool over_limit = g_block_limit_for_testing != 0 && bytes > g_block_limit_for_testing;
  KeptObject& kept = Kept();
  if (!over_limit && bytes > b->capacity && bytes >= kKeptMin && kept.base && bytes <= kept.bytes) {
    std::memcpy(kept.base, b->base, ObjectBytes(b->page_count));
    std::free(b->base);
    b->base = kept.base;
    b->capacity = kept.bytes;
    kept.base = nullptr;
    kept.bytes = 0;
  } else if (bytes > b->capacity || over_limit) {
    // Not with a kept object beside it: a large block costs no more memory
    // than it did without one.
    if (bytes >= kKeptMin) kept.Release();
    void* p = over_limit ? nullptr : std::realloc(b->base, bytes);
    if (!p)
      Err_Report(kErrMemory,
                 "Cannot extend global memory due to fragmentation. Close other apps and try again.");
    b->base = static_cast<unsigned char*>(p);
    b->capacity = bytes;
  }
  b->page_count = static_cast<int32_t>(want);
  // A large block (the reference list of a frequent word) is filled from
  // start to end once.
  Vm_Advise_Huge_Pages(b->base, ObjectBytes(want));
}

int32_t Vm_Page_Count(int16_t block) {
  TVmBlock* b = BlockOrNull(block);
  if (!b) Err_Internal("HrVm-06");
  return b->page_count;
}

void* Vm_Page_Address(int16_t block, int32_t page) {
  TVmBlock* b = BlockOrNull(block);
  if (!b) Err_Internal("HrVm-06");
  return b->base + static_cast<ptrdiff_t>(page - 1) * kVmPageBytes;
}

void* Vm_Page(int16_t block, int32_t page, int32_t /*unused*/) {
  return Vm_Page_Address(block, page);
}

void Vm_Free_Block(int16_t block) {
  TVmBlock* b = BlockOrNull(block);
  if (!b) Err_Internal("HrVm-11");
  if (b->capacity >= kKeptMin && b->capacity <= kKeptMax) {
    KeptObject& kept = Kept();
    kept.Release();
    kept.base = b->base;
    kept.bytes = b->capacity;
  } else {
    std::free(b->base);
  }
  *b = TVmBlock{};
}

void* Vm_Alloc_Work_Area(void** handle) {
  void* p = std::malloc(kVmWorkAreaBytes);
  if (handle) *handle = p;
  return p;
}

void Vm_Free_Work_Area(void* handle) { std::free(handle); }

void Vm_Check_Freed() {
  Kept().Release();
  bool leaked = false;
  for (TVmBlock& b : State<VmState>().blocks) {
    if (!b.in_use) continue;
    leaked = true;
    std::free(b.base);
    b = TVmBlock{};
  }
  if (leaked) Err_Internal("HrVm-01");
}

void Vm_Set_Block_Limit_For_Testing(size_t bytes) { g_block_limit_for_testing = bytes; }

int Vm_Blocks_In_Use() {
  int n = 0;
  for (const TVmBlock& b : State<VmState>().blocks) n += b.in_use ? 1 : 0;
  return n;
}

}  // namespace kelm
