// The names of a MIME message's attachments from its structure alone: the
// header blocks of its parts and their boundary lines, no part decoded and
// no text converted. A listing needs the names of every message's
// attachments; the whole parse (MailMessage) costs a message's decoding and
// is left to the messages that are read.
//
// The names are those MailMessage gives, part for part. Where the structure
// holds anything on which the parser might decide otherwise (encoded or
// continued parameters, escapes, 8-bit bytes, comments, attached messages,
// digests, boundaries that do not nest or never close, repeated headers), the
// outline declines and the caller parses the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::mail {

// The attachments' names in MailMessage's order; nullopt when the message
// must be parsed to tell.
std::optional<std::vector<std::string>> MimeAttachmentNames(std::string_view message);

}  // namespace kelm::mail
