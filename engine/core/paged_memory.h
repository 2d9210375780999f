// Paged memory: the engine's growable tables (reference lists, result records,
// line caches and the like) live in numbered blocks, each one contiguous memory
// object that grows in pages of 2048 bytes. Users address a block by number and
// page and never keep a page address across a growth of that block, because the
// object may move. Each instance owns a table of 60 blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

constexpr int kVmBlockCount = 60;
constexpr int32_t kVmPageBytes = 2048;
constexpr size_t kVmWorkAreaBytes = 32767;

// One block of the instance's table. The memory object belongs to the block,
// not to the table: switching instances switches tables, the objects stay put.
struct TVmBlock {
  unsigned char* base = nullptr;  // the object; 2048 bytes before the first growth
  int32_t page_count = 0;         // pages the user asked for
  size_t capacity = 0;            // bytes of the object (a kept one may hold more)
  bool in_use = false;
};

struct VmState {
  TVmBlock blocks[kVmBlockCount];
};

// Memory written once from start to end (8 MB or more): asks for huge pages,
// which spare a fault every 4 KB on the way. A hint only; refused, nothing
// changes.
void Vm_Advise_Huge_Pages(void* base, size_t bytes);

// Memory kept for reuse whose bytes are no longer wanted: the system may take
// its pages back until they are next written (they then read as zeros),
// and where it has not, writing them again costs no fresh page. A hint only.
void Vm_Lend_Back(void* base, size_t bytes);

// Marks every block free (a new instance; its objects are not ours to release).
void Vm_Init();
// Takes the lowest free block; none left is error 1000 (fatal).
int16_t Vm_Alloc_Block();
// Adds `pages` pages; a block not in use is an internal error.
void Vm_Grow_Block(int16_t block, int32_t pages);
int32_t Vm_Page_Count(int16_t block);
// base + (page - 1) * 2048; not checked against the page count.
void* Vm_Page_Address(int16_t block, int32_t page);
void* Vm_Page(int16_t block, int32_t page, int32_t unused);
// A large object (8 to 32 MB) is not given back but kept, one a thread, for
// the next block that grows as large or less: the reference list of a frequent
// word, asked again, then writes pages it already has instead of fresh ones
// the system must clear. What the kept object held is not cleared either.
void Vm_Free_Block(int16_t block);
// A fixed 32767-byte work area; nil when memory is short. The handle frees it.
void* Vm_Alloc_Work_Area(void** handle);
void Vm_Free_Work_Area(void* handle);
// At instance close every block must be free: the blocks still in use are
// released and the internal error "HrVm-01" is raised.
void Vm_Check_Freed();

// Blocks in use (for tests and diagnostics).
int Vm_Blocks_In_Use();

// Tests: a block larger than `bytes` fails to grow as if memory had run out
// (0 = no limit but memory's).
void Vm_Set_Block_Limit_For_Testing(size_t bytes);

}  // namespace kelm
