// WordPerfect 5 (format 6) and WordPerfect 4.2 (format 10) documents, read as
// streams of one-byte characters, fixed-length codes and length-prefixed
// groups. Headers, footers, footnotes, endnotes and boxes are shown in the
// flow in square brackets.
#pragma once

namespace kelm {

void W50_Next_Char();
void W42_Next_Char();

// Open steps. Format 6: the prefix must name a WordPerfect document without
// encryption; reading starts at its document area. Format 10: a file that
// carries that prefix is read as format 6.
bool Wpf_Open_Wp5();
bool Wpf_Open_Wp42();

}  // namespace kelm
