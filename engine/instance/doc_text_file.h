// A document converted to a plain text file: the codes its reader yields,
// written byte for byte, for a caller that wants the text outside the engine
// (KELM_Multiplex code 119).
#pragma once

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

// Reads the document of `path` as `format` (33: detected) in a scratch
// instance, so that nothing of the caller's instance changes, and writes its
// codes other than 0, up to its end code 26, into a new temporary file. The
// file's name, the caller's to delete; empty when the document cannot be
// opened or the file cannot be written.
ShortString Doc_Convert_To_Text_File(const ShortString& path, TDocumentFormat format);

}  // namespace kelm
