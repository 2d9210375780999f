// Open-document slots (stand-in: what the instance model calls; the document
// slot module replaces this file).
#pragma once

#include <cstdint>

namespace kelm {

constexpr int16_t kDocSlots = 24;

void Doc_Slots_Init();  // Init_Instance: slots empty, slot 1 the base slot
void Doc_Slots_Done();  // Close_Instance, after every document is closed
// The document number held by slot 1..24; above 0 means an open document.
int32_t Doc_Slot_Document(int16_t slot);

}  // namespace kelm
