// Indexing rule exports: list, edit and test the rules of KELM.CFG between
// Open_Rules and Close_Rules.
#include "engine/api/api_frame.h"
#include "engine/core/config/index_rules.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

// Works on the indexing rules as a session: Open_Rules begins it, the calls between list, add,
// move or test rules, and Close_Rules ends it with the caller's choice on saving. Each call has
// its own API frame, so the session's state lives in the engine between calls.
KELM_API void Open_Rules(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Open(); });
}

KELM_API void Close_Rules(int16_t Save, char* ErrText) {
  // Save arrives as a 16-bit word and is turned into a bool first, as Directory is in
  // Find_Applicable_Rule.
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Close(kelm::Api_Word_To_Bool(Save)); });
}

// The outputs are passed on without a length, so Lines must have room for all the text written.
KELM_API void Fetch_Rule_Areas(int16_t* Count, int16_t* Area, char* Lines, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Fetch_Areas(Count, Area, Lines); });
}

KELM_API void Fetch_Rule_List(int16_t* Count, char* Lines, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Fetch_List(Count, Lines); });
}

KELM_API void Create_Rule(const char* Line, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Create(kelm::Api_PChar_To_Str(Line).view()); });
}

KELM_API void Move_Rule(int16_t From, int16_t To, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Rule_Move(From, To); });
}

KELM_API void Find_Applicable_Rule(char* Path, int16_t Directory, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Path is not converted to an engine string: the engine works on the caller's own buffer and
    // may change it.
    kelm::Rule_Find_Applicable(Path, kelm::Api_Word_To_Bool(Directory));
  });
}

}  // extern "C"
