// WordStar 3 to 6 (formats 3 and 12) and WordStar 2000 (format 13): text with
// the high bit on word ends, dot-command lines and escape sequences (WordStar),
// and control sequences between 0x7F bytes (WordStar 2000).
#pragma once

namespace kelm {

void Ws4_Next_Char();
void Ws2_Next_Char();

// Format 12: the file must begin with the WordStar 5/6 header word.
bool Ws4_Open_Ws5();

}  // namespace kelm
