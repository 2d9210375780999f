// KELM_Multiplex: the setting codes are built; each data code answers that it
// is not available until the module that owns its data adds it to
// engine/instance/multiplex.cpp.
#include "engine/api/api_frame.h"
#include "engine/instance/multiplex.h"

extern "C" {

KELM_API void KELM_Multiplex(int32_t Code, intptr_t* P, intptr_t* O, char* ErrText) {
  kelm::Multiplex_Call(Code, P, O, ErrText);
}

}  // extern "C"
