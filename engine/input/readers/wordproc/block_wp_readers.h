// Word processors whose text lies in chained fixed-size blocks reached
// through a map or index block: DisplayWrite 4/5 (formats 15, 26; EBCDIC
// structured fields as in DCA), MultiMate (4), Wang IWP (16) and Wang WP
// Plus (27); and Framework III (18), whose text lies in frames of 16-byte
// paragraphs linked by relative paragraph numbers. Their readers load the
// blocks themselves.
#pragma once

namespace kelm {

void Dw4_Next_Char();
void Mmt_Next_Char();
void Iwp_Next_Char();
void Iwp_Plus_Next_Char();
void Fw3_Next_Char();

bool Dw4_Open();
bool Mmt_Open();
bool Iwp_Open();
bool Iwp_Plus_Open();
bool Fw3_Open();

// The seek of these formats: the reader positions itself from the three
// positions, so a seek only forgets the blocks the buffer holds.
bool Blk_Seek();

}  // namespace kelm
