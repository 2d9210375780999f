// Attachments of Outlook message files, as the scan names them:
//   C:\MAIL\NOTE.MSG (REPORT.DOC)   [__attach_version1.0_#00000000]
// optionally followed by " (" member ")" when the attachment is itself an
// archive. The pre-open step copies the attachment's data stream to a
// temporary file that the open reads and the close deletes.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/core/files/storage.h"

namespace kelm {

// The pre-open step: true when the path is no message attachment (also a
// mail-file part named like a message file), or when
// the attachment was copied (the path then names the copy, with the kept
// member part); false when the message, its attachment storage or the data
// stream cannot be had.
bool Msg_Attachment_Pre_Open_Step(ShortString& path);

// The name of an attachment's data or name stream: "__substg" + the version
// part of the storage name (its characters 17 to 19) + "_" + tag.
ShortString Msg_Attachment_Stream_Name(std::string_view storage_name, std::string_view tag);

// An extension for the temporary copy of an attachment named `name`: its
// letters and digits after the last ".", with the dot; empty when it has none.
ShortString Msg_Attachment_Extension(std::string_view name);

// Copies the attachment's data stream of `storage` to a new temporary file
// with the extension of `name`, dated `date`; an attached message (no data
// stream, its message storage instead) becomes a message file (.MSG) of its
// own. The file's name, or empty.
ShortString Msg_Attachment_To_Temp_File(TStgStorage storage, std::string_view storage_name, std::string_view name,
                                        int32_t date);

}  // namespace kelm
