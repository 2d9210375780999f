// Shared by every export family: the frame (engine/instance/export_frame.h), the
// conversions of text and yes/no values at the interface, and the answer of
// exports whose work is not in this build yet.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/error.h"
#include "engine/core/strings/short_string.h"
#include "engine/instance/export_frame.h"
#include "kelm632.h"

namespace kelm {

// A caller's NUL-terminated text: up to the NUL or 255 characters; nil is "".
inline ShortString Api_PChar_To_Str(const char* p) { return ShortString::FromPChar(p); }

// Yes/no in records that cross the interface: -1 yes, 0 no; nonzero reads yes.
inline int16_t Api_Bool_To_Word(bool b) { return b ? -1 : 0; }
inline bool Api_Word_To_Bool(int16_t w) { return w != 0; }

// Writes a text into a caller buffer of `cap` bytes, NUL-terminated.
inline void Api_Str_To_PChar(std::string_view s, char* out, size_t cap = KELM_TEXT_BUFFER_SIZE) {
  if (!out || cap == 0) return;
  const size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  for (size_t i = 0; i < n; ++i) out[i] = s[i];
  out[n] = '\0';
}

// The answer of an export whose work is not built yet: error 2000 naming it,
// through the export's frame; the result is R's zero value.
template <class R = void>
R Api_Not_Built(const char* name, char* err_text, FrameKind kind = FrameKind::kFull) {
  return Api_Run(err_text, kind, [&](ApiFrame&) -> R {
    Err_Report(kErrFailure, std::string(name) + " is not available in this build");
    if constexpr (!std::is_void_v<R>) return R{};
  });
}

}  // namespace kelm
