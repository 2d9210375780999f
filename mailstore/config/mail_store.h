// What the mail-store functions do with the process's mail state: the folder
// walk over all systems, the header listing of one folder, and the one open
// item that emGet reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailstore/systems/mail_state.h"

namespace kelm::mail {

// The next selected folder entry, systems in kind order; a system is
// logged on before its first folder is given, and one whose logon fails is
// passed over with all its folders. False at the end.
bool GetFirstFolder(TMailState& state, std::string* spec);
bool GetNextFolder(TMailState& state, std::string* spec);

// Lists the folder an entry (name, 0xB6, path) denotes, in the
// system of the folder cursor. False when there is no (further) item.
bool GetFirstHeader(TMailState& state, std::string_view spec, TMailHeader* header);
bool GetNextHeader(TMailState& state, TMailHeader* header);

// Opens the item of a document name (its first letter selects the system).
bool OpenItem(TMailState& state, std::string_view doc_name, int32_t* size, int32_t* date);
// Saves the attachment of a document name into a new temporary file.
bool OpenAttachmentItem(TMailState& state, std::string_view doc_name, std::string* temp_file, int32_t max_len);
// The next character code of the open item; 26 without one.
int32_t ReadItemChar(TMailState& state, TMailReadState& read_state);
void CloseItem(TMailState& state);

}  // namespace kelm::mail
