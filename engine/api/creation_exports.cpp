// Index creation export: an empty index in the current folder, no update run.
#include "engine/api/api_frame.h"
#include "engine/index/update/index_creation.h"
#include "engine/index/database/database.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void Create_Database(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    kelm::Db_Set_Folder("");
    kelm::Zud_Create_Index();
  });
}

}  // extern "C"
