// Indexing run exports: a concording run driven by an outside caller.
#include "engine/api/api_frame.h"
#include "engine/core/error_codes.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"

using kelm::ApiFrame;
using kelm::FrameKind;

namespace {

// Lets an outside caller drive an indexing run: start it, hand over files one at a time, close it.
// NeedDatabase guards these three steps and reports an error when no database is open. The class
// and flags set through Set_Concord_From_File_Option are read back for each file, so they must be
// set before the files they are meant for.
bool NeedDatabase() {
  if (kelm::Db_Is_Open()) return true;
  kelm::Err_Report(kelm::kErrFailure, "No database open");
  return false;
}

}  // namespace

extern "C" {

KELM_API void Start_Concording_Run(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!NeedDatabase()) return;
    kelm::Idx_Start_Run();
    // When starting the run has raised the error flag, the block store update is not begun.
    if (kelm::Err_Flag()) return;
    kelm::Blk_Begin_Update();
  });
}

KELM_API int32_t Concord_From_File(const char* Name, int32_t Date, int32_t Size, uint8_t Format, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int32_t {
    if (!NeedDatabase()) return 0;
    kelm::TScanRecord q;
    // The name, date, size and format in the record are the caller's values; nothing is looked up
    // on disk here.
    q.SetName(kelm::Api_PChar_To_Str(Name).view());
    q.SetTimeStamp(Date);
    q.SetFileSize(Size);
    q.SetClassText(kelm::Idx_Concord_Option_Class().view());
    q.SetOptions(static_cast<uint16_t>(kelm::Idx_Concord_Option_Flags()));
    q.SetFormat(Format);
    return kelm::Idx_Concord_File(q);
  });
}

KELM_API void Set_Concord_From_File_Option(int16_t Flags, const char* Class, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Idx_Set_Concord_Option(Flags, kelm::Api_PChar_To_Str(Class).view()); });
}

KELM_API void Close_Concording_Run(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Without an open database Idx_Close_Run is not reached, so close the run before the database.
    if (!NeedDatabase()) return;
    kelm::Idx_Close_Run();
  });
}

KELM_API void Set_Indexing_Callback_Hook(TIndexingCallbackHook Hook, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Idx_Set_Callback_Hook(Hook); });
}

}  // extern "C"
