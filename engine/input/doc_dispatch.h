// The reader dispatcher: turns a path and a format code into an open document
// (detection, pre-open steps, reader binding, source open, header test, first
// code) and closes it again, removing exactly what the open made.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

int16_t Doc_Open_Reader(const ShortString& path);
// Whether a document of this path and format may be read on a thread apart
// from the engine's caller: read by the engine's own readers alone, with no
// mail store, outside module, registered reader or step, member extraction
// (busy pings) or remote fetch. A format to be detected is not known here: no.
bool Doc_Can_Read_Apart(const ShortString& path, TDocumentFormat format);
// A mail-store document (a message, format 53, or an attachment of a known
// format): what its open asks of the library, fetched now on the caller's
// thread (the library's). `apart`: the open, given the preload
// (MailPreloadScope), may then run on a thread apart. No preload: nothing
// was asked, the document opens at its turn.
struct MailPreload;
struct DocMailPreload {
  std::unique_ptr<MailPreload> preload;
  bool apart = false;
};
DocMailPreload Doc_Preload_Mail(const ShortString& path, TDocumentFormat format);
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

// Path routines.
bool Doc_Is_Url(const ShortString& path);
ShortString Doc_Qualify_Path(const ShortString& path);
void Doc_Apply_Path_Translations(ShortString& path);
bool Doc_Path_Exists(const ShortString& path);
ShortString Doc_Container_File(const ShortString& path);
ShortString Doc_Member_Name(const ShortString& path);

// The KELM.NET share map (read by the database open; empty when none).
struct TShareMapEntry {
  ShortString unc_path;    // at most 50
  ShortString local_path;  // at most 50
};
void Doc_Set_Share_Map(const TShareMapEntry* entries, int count);

}  // namespace kelm
