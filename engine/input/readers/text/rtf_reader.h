// Rich-text documents (format 20), read as a stream: control words become
// reader codes, text passes, and the groups that hold no document text (font,
// colour and style tables, pictures, objects, bookmarks, index and contents
// entries, document information, ignorable destinations) are skipped. Group
// nesting is not tracked otherwise: formatting comes from the bold, italic
// and underline words alone.
#pragma once

namespace kelm {

// The reader. SecondaryPosition: low half the character that ended the last
// control word, read again as the next input (0 none); high half raw mode
// (bytes as they are; only during the open test). ExtraPosition: low half
// set once the word ANSI was read (bytes above 127 are then not OEM).
void Rtf_Next_Char();

// The open step: the first five characters above 32 must be "{\RTF" (any
// case); reading then starts again at the first byte.
bool Rtf_Open_Step();

}  // namespace kelm
