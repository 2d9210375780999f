#include "engine/input/doc_slots.h"

#include <memory>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "engine/input/reader_context.h"

namespace kelm {

namespace {

// A copy of everything that belongs to one open document. The slots swap the
// instance's default reader context: browsing reads in it.
struct TDocumentContext {
  ReaderState reader;
  std::vector<void*> others;  // one per registered state, in registration order
  // Their free functions, kept here: a context may outlive the registry when
  // an instance is still alive as the process ends.
  std::vector<void (*)(void*)> frees;
};

struct SlotTable {
  // Shared so that an instance's table may be copied (a new instance starts
  // from a copy) without either copy freeing the other's contexts; the last
  // table that names a context frees it, also when an instance's state is
  // dropped without a close.
  std::shared_ptr<TDocumentContext> context[kDocSlots + 1];
  int32_t document[kDocSlots + 1];
  int16_t window[kDocSlots + 1] = {};
  int32_t current = 0;
  SlotTable() {
    for (int32_t& d : document) d = -1;
  }
};

std::vector<DocSlotStateOps>& Registered() {
  static std::vector<DocSlotStateOps> ops;
  return ops;
}

SlotTable& St() { return State<SlotTable>(); }

void Delete_Context(TDocumentContext* c) {
  for (size_t i = 0; i < c->others.size(); ++i) c->frees[i](c->others[i]);
  delete c;
}

std::shared_ptr<TDocumentContext> New_Context() {
  std::shared_ptr<TDocumentContext> c(new TDocumentContext, Delete_Context);
  c->reader = Reader_Default_Context().reader;
  for (const DocSlotStateOps& op : Registered()) {
    c->others.push_back(op.make());
    c->frees.push_back(op.free);
  }
  return c;
}

void Free_Context(std::shared_ptr<TDocumentContext>& c) { c.reset(); }

void Doc_Slot_Save(TDocumentContext& c) {
  c.reader = Reader_Default_Context().reader;
  const auto& ops = Registered();
  for (size_t i = 0; i < c.others.size() && i < ops.size(); ++i) ops[i].store(c.others[i]);
}

void Doc_Slot_Restore(const TDocumentContext& c) {
  Reader_Default_Context().reader = c.reader;
  const auto& ops = Registered();
  for (size_t i = 0; i < c.others.size() && i < ops.size(); ++i) ops[i].load(c.others[i]);
}

}  // namespace

bool Doc_Slot_Register(const DocSlotStateOps& ops) {
  Registered().push_back(ops);
  return true;
}

void Doc_Slots_Init() {
  // A new instance starts from a copy of another's table: the contexts it
  // names belong to that instance, so they are forgotten, not freed.
  SlotTable& t = St();
  t = SlotTable{};
  t.context[1] = New_Context();
  t.document[1] = 1;  // the base slot is always in use
}

void Doc_Slots_Done() {
  SlotTable& t = St();
  for (int s = 1; s <= kDocSlots; ++s) {
    Free_Context(t.context[s]);
    t.document[s] = -1;
    t.window[s] = 0;
  }
  t.current = 0;
}

int32_t Doc_Slot_Document(int16_t slot) {
  if (slot < 1 || slot > kDocSlots) return 0;
  const SlotTable& t = St();
  // The base slot holds no document of its own.
  return slot == 1 ? -1 : t.document[slot];
}

int32_t Doc_Slot_Current() { return St().current; }

bool Doc_Slot_Valid(int32_t slot) { return slot >= 1 && slot <= kDocSlots && St().context[slot]; }

void Doc_Slot_Store(int32_t slot) {
  if (Doc_Slot_Valid(slot)) Doc_Slot_Save(*St().context[slot]);
}

int16_t Doc_Slot_Open(int32_t document) {
  SlotTable& t = St();
  if (!t.context[1]) Doc_Slots_Init();
  if (t.current != 0 && t.context[t.current]) Doc_Slot_Save(*t.context[t.current]);
  t.current = 0;
  int slot = 0;
  for (int s = kDocSlots; s >= 1; --s) {
    if (!t.context[s]) {
      slot = s;
      break;
    }
  }
  if (slot == 0) {
    Err_Report(kErrNotice, "Maximum documents already browsed");
    return 0;
  }
  t.context[slot] = New_Context();
  t.document[slot] = document;
  t.window[slot] = 0;
  Doc_Slot_Restore(*t.context[1]);
  Doc_Slot_Save(*t.context[slot]);
  t.current = slot;
  return static_cast<int16_t>(slot);
}

void Doc_Slot_Switch(int32_t slot) {
  SlotTable& t = St();
  if (slot == t.current) return;
  if (!Doc_Slot_Valid(slot)) {
    Err_Internal("HRSWITCH-05  C=" + Hex_Word(static_cast<uint16_t>(t.current)).str() +
                 " N=" + Hex_Word(static_cast<uint16_t>(slot)).str());
  }
  if (t.current != 0 && t.context[t.current]) Doc_Slot_Save(*t.context[t.current]);
  Doc_Slot_Restore(*t.context[slot]);
  t.current = slot;
}

void Doc_Slot_Close(int32_t slot) {
  // The base slot lives as long as the instance; other closed slots are free.
  if (slot < 2 || !Doc_Slot_Valid(slot)) return;
  SlotTable& t = St();
  Doc_Slot_Switch(1);
  t.document[slot] = -1;
  t.window[slot] = 0;
  Free_Context(t.context[slot]);
}

void Doc_Slot_Set_Window(int16_t slot, int16_t value) {
  if (slot >= 1 && slot <= kDocSlots) St().window[slot] = value;
}

int16_t Doc_Slot_By_Window(int16_t window) {
  if (window == 0) return 0;
  const SlotTable& t = St();
  for (int s = 1; s <= kDocSlots; ++s)
    if (t.window[s] == window) return static_cast<int16_t>(s);
  return 0;
}

void Msg_Post_Line_Nop() {}

}  // namespace kelm
