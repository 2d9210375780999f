// WordPerfect 6 documents (format 6, major version 2): one-byte characters,
// fixed-length codes 0xF0-0xFF and length-prefixed groups, with an index area
// of packets that hold footnotes, headers and the document summary. Packet
// text is shown in the flow in square brackets; the summary fields come
// first as paragraphs when document properties are wanted.
#pragma once

#include <cstdint>

namespace kelm {

void W60_Next_Char();

// Builds the summary text of the open document (kept in its memory image)
// and, with `titles`, takes DocumentTitle from the summary's title field.
void W60_Read_Summary(bool properties, bool titles);

// Opens the packet named by the group that starts at `group_start`, after
// the group's head and its `n` leading bytes; `length` is the group's length
// field. Returns the code of the cell
// ("[" when packet text follows, else 0); `rest` gets the bytes of the group
// still to skip.
uint8_t W60_Show_Packet(int n, int length, int group_start, int& rest);

// Open step of a WordPerfect 6 document (the WordPerfect 5 step hands over
// when the prefix names major version 2).
bool Wpf_Open_Wp6();

}  // namespace kelm
