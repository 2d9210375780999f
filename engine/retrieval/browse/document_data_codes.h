// The KELM_Multiplex codes that answer questions about the open database, the
// current result list, document records and the open document. The
// multiplexer hands these codes here.
#pragma once

#include <cstdint>

namespace kelm {

// Runs data code `code` over the caller's cells (already checked: a cell the
// code reads or writes is not nil). False when the code is not one of these.
bool Multiplex_Data_Code(int16_t code, intptr_t* p, intptr_t* o);

// Whether a code is one of these (the multiplexer checks cells first).
bool Multiplex_Is_Data_Code(int16_t code);

// What a data code needs of its cells: bit 1 P, bit 2 O.
int Multiplex_Data_Cells(int16_t code);

struct TDocumentRecord;
// Keeps the document record browsing read (code 41 names it).
void Multiplex_Note_Record(const TDocumentRecord& record);

}  // namespace kelm
