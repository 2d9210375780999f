// De-indexing exports: single removals inside a concording run.
#include "engine/api/api_frame.h"
#include "engine/index/database/database.h"
#include "engine/index/update/deindexing.h"

using kelm::FrameKind;

extern "C" {

KELM_API int32_t DeConcord_From_File(const char* Name, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> int32_t {
    // Tested before the removal so that Del_Deconcord_File is not entered without a database.
    if (!kelm::Db_Is_Open()) {
      kelm::Err_Report(kelm::kErrFailure, "No database open");
      // After the report a value must still be returned; the error text tells this 0 from one the
      // removal itself might give.
      return 0;
    }
    return kelm::Del_Deconcord_File(kelm::Api_PChar_To_Str(Name).view());
  });
}

KELM_API void Complete_DeConcording(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Del_Complete_Deconcording(); });
}

}  // extern "C"
