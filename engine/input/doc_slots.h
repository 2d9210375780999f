// Open-document slots: each open document owns a context holding a copy of
// the reader state (and of the state other modules register); the current
// document's state lives in the instance (its default reader context,
// reader_context.h), and switching documents stores it
// into the current slot and loads the target's. The slot number is the
// document handle of the browse exports; slot 1 holds the initial state.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kDocSlots = 24;

void Doc_Slots_Init();  // Init_Instance: slots empty, slot 1 the base slot
void Doc_Slots_Done();  // Close_Instance, after every document is closed
// The document number held by slot 1..24; -1 when free (0 out of range).
int32_t Doc_Slot_Document(int16_t slot);
// A new slot (the highest free one), current and loaded with the initial
// state; 0 with error 200 when all are taken.
int16_t Doc_Slot_Open(int32_t document);
void Doc_Slot_Switch(int32_t slot);
void Doc_Slot_Close(int32_t slot);
bool Doc_Slot_Valid(int32_t slot);
void Doc_Slot_Store(int32_t slot);
void Doc_Slot_Set_Window(int16_t slot, int16_t value);
int16_t Doc_Slot_By_Window(int16_t window);
int32_t Doc_Slot_Current();

// Other modules whose per-document state the slots must swap register a
// plain copyable type once (before the first Doc_Slots_Init):
//   static const bool reg = Doc_Slot_Register_State<BrowseState>();
struct DocSlotStateOps {
  void* (*make)();                // a copy of the instance's current value
  void (*store)(void* copy);      // instance -> copy
  void (*load)(const void* copy); // copy -> instance
  void (*free)(void* copy);
};
bool Doc_Slot_Register(const DocSlotStateOps& ops);

template <class T>
bool Doc_Slot_Register_State();

// Archive member copies for the dispatcher: the member of a reference
// ("archive.ZIP (member)", or a compiled-help page) goes into a new temporary
// file that becomes DocumentPath. ZIP members and compiled-help pages are
// extracted here; an extractor installed by a test takes the place of the
// pages' one.
bool Doc_Member_Copy(const ShortString& reference);
void Doc_Member_Erase();
using MemberExtractHook = bool (*)(const ShortString& reference, const ShortString& target_file);
void Doc_Set_Member_Extractor(MemberExtractHook hook);
void Msg_Post_Line_Nop();

}  // namespace kelm

#include "engine/core/instance_state.h"

namespace kelm {
template <class T>
bool Doc_Slot_Register_State() {
  DocSlotStateOps ops{
      []() -> void* { return new T(State<T>()); },
      [](void* c) { *static_cast<T*>(c) = State<T>(); },
      [](const void* c) { State<T>() = *static_cast<const T*>(c); },
      [](void* c) { delete static_cast<T*>(c); },
  };
  return Doc_Slot_Register(ops);
}
}  // namespace kelm
