// The reader registry: what the readers, the bridges and the line layer ask of
// the dispatcher. The dispatcher (engine/input/dispatch/doc_dispatch.cpp)
// keeps the tables and defines these; they are declared here, below every
// reader, because the built-in entries name the readers themselves.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

// Opens the current document through its reader (detection, pre-open steps,
// reader binding, source open, header test) and closes it again, removing
// exactly what the open made.
int16_t Doc_Open_Reader(const ShortString& path);
void Doc_Close_Reader();
int16_t Doc_Open_File(const ShortString& path);

// Pre-open steps: each returns true when the open may go on; a step that does
// not apply leaves the path alone. The remote, document-management, mail and
// message-part steps are seams that their modules fill (Doc_Set_Pre_Open_Step).
bool Doc_Fetch_Remote(ShortString& path);
bool Doc_Fetch_Dms_Item(ShortString& path);
bool Doc_Fetch_Mail_Item(ShortString& path);
bool Doc_Extract_Msg_Attachment(ShortString& path);
bool Doc_Extract_Eml_Part(ShortString& path);

enum class PreOpenStep { kRemote, kDms, kMailItem, kMsgAttachment, kEmlPart, kCount };
using PreOpenHook = bool (*)(ShortString& path);
void Doc_Set_Pre_Open_Step(PreOpenStep step, PreOpenHook hook);

// Readers for formats whose modules land later: bound by format code.
// `open_step` (may be null) runs after the source is opened: false fails
// with `fail_result`.
struct FormatReaderEntry {
  TReaderProc reader = nullptr;
  bool (*open_step)() = nullptr;
  int16_t fail_result = 2;
  // Format-specific seek (true: handled; the byte source is not positioned).
  bool (*seek)() = nullptr;
  void (*close)() = nullptr;
  // The open step opens and lets go of its own source (a record named by a
  // file and a position): no file is opened at the path.
  bool opens_source = false;
};
void Doc_Register_Reader(TDocumentFormat format, const FormatReaderEntry& entry);
// Runs the registered seek of the format; false when it has none.
bool Doc_Seek_Hook(TDocumentFormat format);

}  // namespace kelm
