// Utility exports: memory copies and a checksum for callers that cannot
// address memory, file and path tests, the clipboard, the foreign-file-system
// switch and format detection.
#include <cstring>
#include <string>

#include "engine/api/api_frame.h"
#include "engine/core/audit_log.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/database/database.h"
#include "engine/input/format_detect.h"
#include "engine/retrieval/browse/annotations.h"
#include "platform/win/clipboard.h"

using kelm::FrameKind;

namespace {

// The text ClipBoardAccess builds a line at a time until it is handed over.
struct ClipboardLines {
  bool started = false;
  std::string text;
};
ClipboardLines& St() { return kelm::State<ClipboardLines>(); }

// A path written back into the caller's buffer of 256 bytes.
void Put_Path(const kelm::ShortString& s, char* out) { kelm::Api_Str_To_PChar(s.view(), out); }

}  // namespace

extern "C" {

// A global memory handle is the address of its block here: locking it gives
// the block itself.
KELM_API void GlobalHandleToString(intptr_t Handle, void* Dest, int16_t Count) {
  if (Handle != 0 && Dest && Count > 0) std::memmove(Dest, reinterpret_cast<const void*>(Handle), static_cast<size_t>(Count));
}

KELM_API void MoveMem(const void* Source, void* Dest, uint16_t Count) {
  if (Source && Dest && Count > 0) std::memmove(Dest, Source, Count);
}

KELM_API void ExistOnPath(char* Name) {
  if (!Name) return;
  kelm::Api_Run(nullptr, FrameKind::kDropped, [&](kelm::ApiFrame&) {
    kelm::ShortString found;
    const kelm::ShortString name = kelm::Str_Trim(kelm::Api_PChar_To_Str(Name).view());
    if (!kelm::Path_Search(name.view(), &found)) found.clear();
    Put_Path(found, Name);
  });
}

KELM_API int32_t ExistFile(const char* Path) {
  return kelm::Api_Run(nullptr, FrameKind::kDropped, [&](kelm::ApiFrame&) -> int32_t {
    return kelm::Path_File_Exists(kelm::Str_Trim(kelm::Api_PChar_To_Str(Path).view()).view()) ? -1 : 0;
  });
}

// No frame: the folder and its missing parents are made; nothing is reported.
KELM_API void Ensure_Directory_Exists(const char* Path) {
  if (Path) kelm::Anno_Ensure_Directory(kelm::Api_PChar_To_Str(Path).view());
}

// Each byte shifted left by 4 x (its 1-based position mod 6) bits and added.
KELM_API void CheckSum(int32_t* Sum, const void* Data, int16_t Length) {
  if (!Sum) return;
  uint32_t sum = 0;
  const auto* p = static_cast<const uint8_t*>(Data);
  for (int i = 1; p && i <= Length; ++i) sum += static_cast<uint32_t>(p[i - 1]) << (4 * (i % 6));
  *Sum = static_cast<int32_t>(sum);
}

KELM_API intptr_t VarPtr(const void* P) { return reinterpret_cast<intptr_t>(P); }

KELM_API void locallock(intptr_t) {}

// 1 starts a text, 2 adds a line (at most 255 characters and CR LF), 3 hands
// the text to the clipboard as OEM text. Lines and a hand-over without a start
// do nothing.
KELM_API void ClipBoardAccess(int16_t Command, const char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    ClipboardLines& c = St();
    switch (Command) {
      case 1:
        c.started = true;
        c.text.clear();
        break;
      case 2:
        if (c.started) c.text += kelm::Api_PChar_To_Str(Text).str() + "\r\n";
        break;
      case 3:
        if (c.started && !kelm::plat::SetClipboardText(kelm::plat::CF_OEMTEXT, c.text))
          kelm::Err_Report(kelm::kErrFailure, "The clipboard cannot be opened");
        c = ClipboardLines{};
        break;
      default:
        break;
    }
  });
}

KELM_API void Audit_Activate(const char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](kelm::ApiFrame&) { kelm::Audit_Activate_Entry(kelm::Api_PChar_To_Str(Text).view()); });
}

KELM_API void Convert_Sfn_To_Lfn(char* Path, char* ErrText) {
  if (!Path) return;
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    Put_Path(kelm::Path_Short_To_Long(kelm::Api_PChar_To_Str(Path).view()), Path);
  });
}

KELM_API void Convert_Lfn_To_Sfn(char* Path, char* ErrText) {
  if (!Path) return;
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    Put_Path(kelm::Path_Long_To_Short(kelm::Api_PChar_To_Str(Path).view()), Path);
  });
}

KELM_API uint8_t EXT_Foreign_File_System(int32_t Value) {
  return kelm::Api_Run(nullptr, FrameKind::kEnterOnly, [&](kelm::ApiFrame&) -> uint8_t {
    const auto low = static_cast<uint8_t>(Value & 0xFF);
    kelm::Db_Set_Foreign_File_System(low != 0);
    return low;
  });
}

KELM_API int16_t Auto_Determine_File_Format(const char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> int16_t {
    return kelm::Fmt_Detect_All_Enabled(kelm::Api_PChar_To_Str(Path)) & 0x7F;
  });
}

}  // extern "C"
