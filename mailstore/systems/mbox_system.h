// The internet mail system (kind 4, "INet: "): the mailbox files under its
// Dir, in the "From " line format (mbox) or as JMF6 files of length-prefixed
// records. Each mailbox file is a folder; a message's key is the mailbox path
// relative to Dir and the message's position in the file in 8 hex digits.
//
// Messages are rendered as their main header lines followed by the body,
// decoded through the MIME message model (the raw lines of a
// quoted-printable or base64 part would hide its words), with the
// attachments listed. When the settings ask for attachments, each attachment
// is also an item of its own (key: message key + "-" + its number) that
// OpenAttachment saves to a temporary file.
#pragma once

#include <memory>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

std::unique_ptr<TMailSystem> NewUnixMailSystem(TMailSystemKind kind);

// Limits that keep hostile files in bounds.
constexpr int kMboxMaxDepth = 5;             // subfolders below Dir that are scanned
constexpr size_t kMboxPathMax = 80;          // Dir and the relative mailbox path
constexpr size_t kMboxMessageMax = size_t{64} << 20;  // bytes of one message that are read
constexpr size_t kJmf6HeaderBytes = 84;

}  // namespace kelm::mail
