// Writes a message of the layer as an Outlook message file (.msg): a compound
// file whose root storage has the class {00020D0B-0000-0000-C000-000000000046}
// and holds the message's properties as Outlook keeps them there, one storage
// per recipient and per attachment, and each attached message in full as a
// storage of its attachment.
//
// Texts are written as 8-bit strings (type 001E) in one code page, which the
// file names (PR_MESSAGE_CODEPAGE, PR_INTERNET_CPID); the caller supplies the
// conversion from the layer's UTF-8, so that the file's texts are the same
// bytes as the rest of its mail text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/mapi/mapi.h"

namespace kelm::plat::mapi {

struct MsgFileOptions {
  // UTF-8 to the code page's bytes. Required.
  std::function<std::string(const std::string& utf8)> to_8bit;
  uint32_t code_page = 1252;
  // Attached messages inside attached messages written, at most (deeper ones
  // go as attachments without contents); the layer opens four levels.
  int max_depth = 4;
};

// Writes `m` with its recipients and attachments (attached messages through
// OpenAttachedMessage; attachment bytes through
// OpenAttachmentData; an attachment whose contents cannot be had is written
// without them). The file at native_path is written as
// CompoundFileWriter::WriteFile does. S_OK; MAPI_E_INVALID_PARAMETER without
// a conversion or for what a compound file cannot hold (an attachment over
// 2 GB); MAPI_E_DISK_ERROR when the file cannot be written.
HResult WriteMsgFile(Message& m, const MsgFileOptions& options, const std::string& native_path);

}  // namespace kelm::plat::mapi
