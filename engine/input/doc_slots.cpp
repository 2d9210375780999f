// Stand-in until the document slots land: no slot ever holds a document.
#include "engine/input/doc_slots.h"

namespace kelm {

void Doc_Slots_Init() {}
void Doc_Slots_Done() {}
int32_t Doc_Slot_Document(int16_t) { return 0; }

}  // namespace kelm
