// The engine's annotation files (format 44) read as documents, so that the
// text of their notes is indexed and shown: only the lines that follow a
// note's entry line are text, one paragraph each. The file's layout is the
// annotation store's (engine/retrieval/browse/annotations.h): a header line, then
// entry lines "line column KIND rest"; a NOTE's rest is the count of its text
// lines, which follow it; a DDA entry is followed by two more lines.
#pragma once

namespace kelm {

// The reader. SecondaryPosition: low half the note lines still to come;
// high half flags (the header line was passed; the last byte was a carriage
// return).
void Ann_Next_Char();

// The open step: the file begins "KELM Doc".
bool Ann_Open_Step();

}  // namespace kelm
