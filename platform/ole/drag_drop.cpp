/*
 * Backs each memory handle with a heap-allocated byte vector, counts OLE initialisation per
 * thread, and passes a drag to the one runner shared by the whole process. The runner sits in an
 * atomic, so it can be installed on one thread while another starts a drag.
 */
#include "platform/ole/drag_drop.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace kelm::plat {

struct GlobalBlock {
  std::vector<uint8_t> bytes;
};

HGLOBAL GlobalAlloc(size_t size) {
  auto* b = new (std::nothrow) GlobalBlock;
  if (!b) return nullptr;
  // Sizing the vector throws where the nothrow new returns null; catching bad_alloc gives callers
  // nullptr in both cases.
  try {
    b->bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    delete b;
    return nullptr;
  }
  return b;
}
size_t GlobalSize(HGLOBAL block) { return block ? block->bytes.size() : 0; }
uint8_t* GlobalLock(HGLOBAL block) { return block ? block->bytes.data() : nullptr; }
void GlobalUnlock(HGLOBAL) {}
void GlobalFree(HGLOBAL block) { delete block; }

namespace {
thread_local int g_ole_depth = 0;
std::atomic<DragRunner> g_runner{nullptr};
}  // namespace

HRESULT OleInitialize() { return g_ole_depth++ == 0 ? kS_OK : kS_FALSE; }
void OleUninitialize() {
  // An unmatched call leaves the depth at zero, so the next OleInitialize still answers S_OK.
  if (g_ole_depth > 0) --g_ole_depth;
}

DragRunner SetDragRunner(DragRunner runner) { return g_runner.exchange(runner); }

HRESULT DoDragDrop(DataObject* data, DropSource* source, uint32_t allowed_effects, uint32_t* effect) {
  if (effect) *effect = kDROPEFFECT_NONE;
  const DragRunner run = g_runner.load();
  if (!data || !source || !run) return kE_UNEXPECTED;
  return run(data, source, allowed_effects, effect);
}

}  // namespace kelm::plat
