// The update scan's mail walkers: the parts of message files (.eml, .mht),
// each queued as a document of its own from a temporary copy, and the mail
// stores that KELM.MAL of the index folder names.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/dos_files.h"

namespace kelm {

// The container hook of message files: true when the file was a message (it
// and its parts are then queued).
bool Scan_Eml_Parts(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);

}  // namespace kelm
