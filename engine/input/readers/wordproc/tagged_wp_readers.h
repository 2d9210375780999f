// Readers of word processors that mark up plain text: Ami Pro (format 30),
// whose text follows an "[edoc]" line and carries tags in angle brackets, and
// Manuscript (format 14), whose text lines begin with "T" and whose groups are
// opened and closed by 0x13 sequences.
#pragma once

namespace kelm {

void Ami_Next_Char();
void Lms_Next_Char();

bool Ami_Open();
// The first three characters above 32 must be "*R2" (any case).
bool Lms_Open();

}  // namespace kelm
