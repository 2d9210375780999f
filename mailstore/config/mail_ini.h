// The mail-ini file KELM.MAL of an index folder: for each mail system, where
// its mail lives ("Dir"), the messaging profile, whether attachments are
// listed, and which folders are indexed ("Folders" patterns, or the numbered
// entries "1", "2", ... "n"). Sections are "KELM " + the system name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailstore/systems/mail_state.h"

namespace kelm::mail {

constexpr char kFolderSeparator = '\xB6';

// Reads the file into the settings of the six systems (a "Folders" line logs
// its system on to match its folders), remembers the path, and fills empty
// locations of the CompuServe and internet systems from what the machine's
// mail programs record. A missing file reads as an empty one. Returns 0, or
// the numbered reason an existing file could not be read (ini_file.h); the
// settings are then those of an empty file.
int ReadMailIni(TMailState& state, std::string_view path);

// Writes the settings back to the path read last, always as numbered folder
// keys (CR and LF in any text removed, so no setting adds a line), and creates
// an empty KELM.CFG beside it when there is none. Returns 0 or the numbered
// reason the file could not be written (TIniFile::UpdateFile).
int WriteMailIni(TMailState& state);

// The n-th (0-based) separator-delimited token of a text; empty when there
// are fewer.
std::string GetListToken(int n, std::string_view text, char separator);

// The folder entry of a folder: name, 0xB6, path (cut at 255).
std::string MakeFolderSpec(std::string_view name, std::string_view path);

}  // namespace kelm::mail
