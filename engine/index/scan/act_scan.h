// The update scan's ACT! source: when the index folder holds KELM.ACT, every
// contact of every database it names is queued as a document of format 61.
#pragma once

namespace kelm {

// A database that does not open ends the source with error 200 "ACT " +
// its path + the error text; the rest of the run goes on.
void Scan_Act_Sources();

}  // namespace kelm
