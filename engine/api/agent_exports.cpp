// Agent exports: the agent list, scheduled evaluations and the stores of
// their finds.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/agents/agents.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void IA_Load(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Agent_Api_Load(); });
}

KELM_API void IA_Close(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Agent_Table_Free(); });
}

KELM_API void IA_Edit(int32_t Agent, const char* Command, TAgentRecord* Record, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Null pointers are allowed for both: a null Command becomes empty text, and a null Record
    // reaches the engine as null. A Command longer than 255 characters is cut there.
    kelm::Agent_Api_Edit(Agent, kelm::Api_PChar_To_Str(Command).view(), Record ? Record->bytes : nullptr);
  });
}

KELM_API void IA_Save(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Agent_Api_Save(); });
}

KELM_API void IA_Count(int16_t* Count, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // With a null Count the engine is not asked at all, since the call sits under the test.
    if (Count) *Count = kelm::Agent_Api_Count();
  });
}

KELM_API int16_t IA_Evaluate(int16_t Agent, char* ErrText) {
  // The lambda's stated return type brings the engine's answer to the export's 16 bits inside the
  // frame.
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t { return kelm::Agent_Api_Evaluate(Agent); });
}

KELM_API int16_t IA_Store_Size(int16_t Agent, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int16_t { return kelm::Agent_Api_Store_Size(Agent); });
}

KELM_API int16_t IA_Activate(int16_t Agent, intptr_t ProgressWindow, TQRB* Qrb, char* DatabaseList, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t {
    // The caller's buffer is read and written bytewise: it needs no alignment.
    kelm::TQRB qrb{};
    // Copying the caller's record in first means that fields the engine leaves alone go back with
    // the values they came with, not as zeros.
    if (Qrb) std::memcpy(&qrb, Qrb, sizeof qrb);
    // The engine sees null when the caller passed null, not the zeroed local record, so it can
    // still tell the two cases apart.
    const int16_t r = kelm::Agent_Api_Activate(Agent, ProgressWindow, Qrb ? &qrb : nullptr, DatabaseList);
    // The copy back has to follow the call, because the engine worked on the local record and the
    // caller's own is unchanged until here.
    if (Qrb) std::memcpy(Qrb, &qrb, sizeof qrb);
    return r;
  });
}

KELM_API void IA_Save_Store_With_Dels(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Agent_Api_Save_Store_With_Dels(); });
}

KELM_API int32_t IA_ListForDel(int32_t Record, int16_t Mode, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int32_t { return kelm::Agent_Api_List_For_Del(Record, Mode); });
}

KELM_API void IA_Get_Next_Due_Agent(int16_t* Agent, double* Due, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Agent_Api_Next_Due(Agent, Due); });
}

}  // extern "C"
