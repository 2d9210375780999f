// Readers of the plain-text family (each a TReaderProc over the byte source,
// keeping its state in SecondaryPosition and ExtraPosition).
#pragma once

namespace kelm {

void Text_Next_Char();        // formats 2, 43
void Source_Next_Char();      // format 8
void Transcript_Next_Char();  // format 39
void Sgml_Next_Char();        // format 40
void Html_Next_Char();        // format 49
void Html_Raw_Next_Char();    // formats 50, 66
// Scans the document for its title into DocumentTitle, then seeks to 0.
void Html_Title();
// Reads the next tag (for Html_Title).
void Html_Read_Tag();

}  // namespace kelm
