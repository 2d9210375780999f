// Word for Windows documents (formats 25 and 42): version 2 plain files and
// the "WordDocument" stream of compound files of versions 6 and 97 on. The
// text (after the document's summary properties, when wanted) is converted
// into the memory image at open, through the piece table when there is one.
#pragma once

namespace kelm {

// The open step: false when the document cannot be read (encrypted, an
// unknown file-information block, no table stream, a bad piece table).
bool Winword_Check_Fib();

}  // namespace kelm
