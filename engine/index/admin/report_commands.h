// The report commands of the administration entry: PREVIEW, WAIT, LIST, FREQ,
// STAT, COMMON, VERSION and SYN. Each writes message lines and leaves
// no database open.
#pragma once

#include <cstdint>

namespace kelm {

void Zud_Preview();
void Zud_Wait();
void Zud_List();
void Zud_Freq();
void Zud_Statistics();
void Zud_Common();
void Zud_Version();
void Zud_Syn();

}  // namespace kelm
