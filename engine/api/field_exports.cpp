// Field definition exports: list, edit, save and reload the fields of KELM.FLD.
#include "engine/api/api_frame.h"
#include "engine/core/config/field_table.h"
#include "engine/core/instance_state.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

// Runs each field table call inside a full API frame that is given the caller's ErrText. Incoming
// strings are converted to engine strings first, while Field_Get hands its output buffers straight
// to Fld_Get without a length.
KELM_API void Field_Get(int16_t Number, char* Name, char* StartQuery, char* EndQuery, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Fld_Get(Number, Name, StartQuery, EndQuery); });
}

KELM_API void Field_Set(int32_t Number, const char* Name, const char* StartQuery, const char* EndQuery,
                        char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    kelm::Fld_Set(Number, kelm::Api_PChar_To_Str(Name).view(), kelm::Api_PChar_To_Str(StartQuery).view(),
                  kelm::Api_PChar_To_Str(EndQuery).view());
  });
}

KELM_API void Field_Save(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // With no field table in the current state there is nothing to write, so the save is skipped
    // without an error.
    if (kelm::State<kelm::FieldState>().table) kelm::Fld_Save();
  });
}

KELM_API void Field_Undo(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Fld_Undo(); });
}

}  // extern "C"
