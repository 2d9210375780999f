// The update scan's mail walkers: the parts of message files (.eml, .mht),
// each queued as a document of its own from a temporary copy, and the mail
// stores that KELM.MAL of the index folder names.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/files/dos_files.h"

namespace kelm {

// The container hook of message files: true when the file was a message (it
// and its parts are then queued).
bool Scan_Eml_Parts(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);

// The source of the mail stores: when the index folder holds KELM.MAL, every
// item of every folder it selects is queued under its mail name (format 53)
// and every attachment is queued from a temporary copy. Without the library
// the run's report says so once.
void Scan_Mail_Stores();

constexpr char kMailStoreMissing[] = "E-Mail: the mail-store library KELMU632 is missing - no mail indexed";

}  // namespace kelm
