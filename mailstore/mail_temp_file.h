// Temporary files that hold attachments for the engine, which deletes them
// after use. Each is created exclusively (never an existing name, never
// through a link) with mode 0600 in a folder of this process's own (mode
// 0700, made in $TMPDIR, else /tmp). Of the attachment's file name only its
// extension is kept, and only when it is letters and digits, so no name that
// comes from mail reaches the path.
#pragma once

#include <string>
#include <string_view>

namespace kelm::mail {

// The extension of an attachment's file name with its dot (".pdf"); empty
// when there is none or it holds anything but ASCII letters and digits or is
// longer than 16 characters.
std::string AttachmentExtension(std::string_view file_name);

// Creates the file for an attachment of that name: an open descriptor
// (read-write, the caller closes it) and its full path; -1 when none could be
// made or the path would be longer than max_len characters.
int CreateAttachmentTempFile(std::string_view file_name, int max_len, std::string* path);

// Removes the folder of these files when it is empty (emDiscard).
void RemoveAttachmentFolderIfEmpty();

}  // namespace kelm::mail
