// Rich-text documents (format 20), converted at open into the memory image:
// control words become reader codes, text passes in the engine's code page,
// and the groups that hold no document text (font, colour and style tables,
// pictures, objects, bookmarks, index and contents entries, document
// information, field instructions, ignorable destinations) are left out.
// Groups are tracked for what they scope: the font (whose character set, or
// the document's \ansicpgN, names the code page of the \'hh bytes), the
// fallback length of \uN characters and the RTF-only parts (\htmlrtf) of a
// document converted from HTML, whose text alone is kept. Formatting comes
// from the bold, italic and underline words alone.
#pragma once

namespace kelm {

// The reader: the memory image's.
void Rtf_Next_Char();

// The open step: the first five characters above 32 must be "{\RTF" (any
// case); the whole document is then converted into the memory image, read
// from its first byte.
bool Rtf_Open_Step();

}  // namespace kelm
