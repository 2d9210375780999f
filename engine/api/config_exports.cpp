// Index configuration exports: the settings and formats of KELM.CFG, and the
// display names of indexes.
#include "engine/api/api_frame.h"
#include "engine/core/config/index_config.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void CFG_Settings(TCfgSettingsRecord* Record, char* ErrText) {
  // A null Record is passed on as a null byte pointer, because taking the bytes member through a
  // null pointer would be undefined.
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Cfg_Settings(Record ? Record->bytes : nullptr); });
}

KELM_API void CFG_Formats(int16_t* Count, TCfgFormatEntry* Entries, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // A null Entries likewise becomes a null byte pointer, while Count is handed over as it came.
    kelm::Cfg_Formats(Count, Entries ? Entries->bytes : nullptr);
  });
}

KELM_API void Get_Database_Name(const char* Paths, char* Name, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Kept in a named local because the view taken in the next statement points into it.
    const kelm::ShortString names = kelm::Cfg_Database_Names(kelm::Api_PChar_To_Str(Paths).view());
    kelm::Api_Str_To_PChar(names.view(), Name, 256);
  });
}

}  // extern "C"
