// Annotation exports: the annotations of an open document read, edited and
// written back, its companion image, and the document of an annotation file.
// Records are the 528-byte TAnnotationEntry (annotations.h).
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/browse/annotations.h"
#include "engine/retrieval/browse/browsing.h"

using kelm::ApiFrame;
using kelm::FrameKind;

namespace {

// The handle's slot made current; it must hold an open document.
bool Select(int32_t handle) {
  if (!kelm::Browse_Select_Document(handle)) return false;
  if (kelm::Browse_Document_Is_Open()) return true;
  kelm::Err_Report(kelm::kErrFailure, "Invalid document handle");
  return false;
}

// The texts exports have no handle: the current slot's document.
bool Document_Open() {
  if (kelm::Browse_Document_Is_Open()) return true;
  kelm::Err_Report(kelm::kErrFailure, "No document is open");
  return false;
}

}  // namespace

extern "C" {

// Page receives 10200 bytes; Image at most 255 characters and a NUL.
KELM_API void Get_Annotation_Index_Page(int32_t Handle, int16_t* Count, void* Page, char* Image, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (Count) *Count = 0;
    if (Image) Image[0] = '\0';
    if (!Select(Handle)) return;
    kelm::ShortString image;
    const int16_t n = kelm::Anno_Get_Index_Page(static_cast<uint8_t*>(Page), image);
    if (Count) *Count = n;
    kelm::Api_Str_To_PChar(image.view(), Image);
  });
}

KELM_API void Get_Annotation_Entry(int32_t Handle, int16_t N, TAnnotationEntry* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Select(Handle) || !Entry) return;
    kelm::Anno_Get_Entry(N, Entry->bytes);
  });
}

KELM_API void Set_Annotation_Entry(int32_t Handle, int16_t N, const TAnnotationEntry* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Select(Handle) || !Entry) return;
    kelm::Anno_Set_Entry(N, Entry->bytes);
  });
}

// Text receives the note from its second byte on: kAnnoEntryTextBuffer
// (65538) bytes hold any note.
KELM_API void Get_Annotation_Entry_Text(const TAnnotationEntry* Entry, char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Entry || !Text) return;
    if (!Document_Open()) {
      Text[1] = '\0';
      return;
    }
    kelm::Anno_Get_Entry_Text(Entry->bytes, Text);
  });
}

// Text: up to its NUL; LF is dropped and the note cut at 32768 characters.
KELM_API void Set_Annotation_Entry_Text(TAnnotationEntry* Entry, const char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Entry || !Document_Open()) return;
    const size_t n = Text ? strnlen(Text, 2 * kelm::kAnnoEntryTextBuffer) : 0;
    kelm::Anno_Set_Entry_Text(Entry->bytes, std::string_view(Text ? Text : "", n));
  });
}

KELM_API int32_t Get_Annotations_Changed_Status(int32_t Handle, char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int32_t {
    if (Path) Path[0] = '\0';
    if (!Select(Handle)) return 0;
    kelm::ShortString path;
    const int32_t status = kelm::Anno_Changed_Status(path);
    kelm::Api_Str_To_PChar(path.view(), Path);
    return status;
  });
}

KELM_API void Write_Back_Annotations(int32_t Handle, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (Select(Handle)) kelm::Anno_Write_Back();
  });
}

// Path: in, the annotation file; out, the document's name (empty when none),
// at most 255 characters and a NUL.
KELM_API void Find_Document_For_Annotation(char* Path, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Path) return;
    const kelm::ShortString found = kelm::Anno_Find_Document(kelm::Api_PChar_To_Str(Path).view());
    kelm::Api_Str_To_PChar(found.view(), Path);
  });
}

}  // extern "C"

static_assert(sizeof(TAnnotationEntry) == kelm::kAnnoEntrySize, "TAnnotationEntry layout");
