// Sound-alike and prefix word search over the open index's vocabulary.
#include "engine/api/api_frame.h"
#include "engine/retrieval/query/word_search.h"

using kelm::FrameKind;

extern "C" {

// Runs one word search inside Api_Run and hands back the text found and its count. Both outputs
// are emptied before the state check, so a call refused for a null State leaves no old answer
// behind. The search state lives in the caller's bytes: it is read before Word_Search and written
// back after it, which lets a later call go on from there.
KELM_API void Word_Search(const char* Word, int16_t Mode, char* Result, int32_t* Count, TWordSearchState* State,
                          char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    if (Result) Result[0] = '\0';
    if (Count) *Count = 0;
    if (!State) {
      kelm::Err_Raise(kelm::kErrFailure, "Invalid word search state");
      return;
    }
    kelm::TWordSearchState st = kelm::Word_Search_Read_State(State->bytes);
    int32_t count = 0;
    const kelm::ShortString found = kelm::Word_Search(kelm::Api_PChar_To_Str(Word).view(), Mode, count, st);
    kelm::Word_Search_Write_State(st, State->bytes);
    kelm::Api_Str_To_PChar(found.view(), Result);
    if (Count) *Count = count;
  });
}

}  // extern "C"
