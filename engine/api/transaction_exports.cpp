// Transaction export: a transaction file applied to the index of a folder.
#include "engine/api/api_frame.h"
#include "engine/index/update/transaction_run.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void Process_Transactions(const char* Folder, const char* TransactionFile, int32_t ExpiryMinutes,
                                   char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    kelm::Zud_Process_Transactions(kelm::Api_PChar_To_Str(Folder).view(),
                                   kelm::Api_PChar_To_Str(TransactionFile).view(), ExpiryMinutes);
  });
}

}  // extern "C"
