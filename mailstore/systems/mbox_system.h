// The internet mail system (kind 4, "INet: "): the mailbox files under its
// Dir, in the "From " line format (mbox) or as JMF6 files of length-prefixed
// records. Each mailbox file is a folder; a message's key is the mailbox path
// relative to Dir and the hash of the message's bytes
// (mailstore/files/mbox_key.h), so that a message that only moves in its file
// keeps its key and one changed in place gets a new one.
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

}  // namespace kelm::mail
