// Stream readers of DOS word processors whose text is one run of bytes with
// in-band control bytes: Word for DOS, Works and Windows Write, XyWrite,
// Professional Write, Open Access, Uniplex, Q&A Write and MASS-11.
#pragma once

namespace kelm {

void Msw_Next_Char();  // 5 Word for DOS, 34 Works, 46 Windows Write
void Xyw_Next_Char();  // 11 XyWrite
void Pro_Next_Char();  // 9 Professional Write
void Oa2_Next_Char();  // 22 Open Access
void Upx_Next_Char();  // 37 Uniplex
void Qa3_Next_Char();  // 24 Q&A Write
void Mas_Next_Char();  // 29 MASS-11

// Open steps: header tests and start positions. The text end of Word, Works
// and Q&A Write is kept in ExtraPosition.
bool Msw_Open_Word();   // 5, 46
bool Msw_Open_Works();  // 34
bool Pro_Open();
bool Oa2_Open();
bool Qa3_Open();        // a file that begins "FFFFIIII" is read by the generic reader
bool Mas_Open();

}  // namespace kelm
