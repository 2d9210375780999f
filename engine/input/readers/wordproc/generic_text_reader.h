// The generic text extractor of binary files (format 32 spreadsheets and
// other files, and Q&A files that begin "FFFFIIII"): only runs of printable
// text that begin with four letters, digits or blanks are yielded, each run
// ended by a line end.
#pragma once

namespace kelm {

void Gen_Next_Char();

}  // namespace kelm
