// Temporary files for attachments that the engine fetches and deletes: made
// exclusively (mkstemps, mode 0600) in this process's folder (0700) inside a
// folder of this user only ("kelmu-UID" in $TMPDIR, else /tmp), named by us,
// with an extension taken
// from the attachment's name reduced to letters and digits.
#pragma once

#include <string>
#include <string_view>

namespace kelm::mail {

// Makes this process's folder of temporary files now, which removes those
// that ended processes left (a killed run's copies); later calls do nothing.
void ClaimMailTempFolder();

// The extension of a file name ("report.PDF" gives "PDF"), letters and digits
// only, at most 16 of them; empty when there is none.
std::string SafeExtension(std::string_view file_name);

// Creates an empty file "KELMU-" + 6 random characters + "." + ext (no dot
// without an extension); its native path. False when it cannot be made.
bool CreateMailTempFile(std::string_view ext, std::string* path);

// CreateMailTempFile filled with bytes; the file is removed when they cannot
// all be written.
bool WriteMailTempFile(std::string_view ext, std::string_view bytes, std::string* path);

}  // namespace kelm::mail
