// Engine text is single-byte (double-byte for the multi-byte languages) in
// the open index's code page; Qt works in Unicode. These convert at the
// programs' edge.
#pragma once

#include <QString>
#include <string>

namespace kelm {

// The code page of the open index's text, as its header records it (the
// engine wrapper sets it at each open; 0 and code pages the programs do not
// know: Windows-1252, as every index made before the header kept one).
void SetIndexCodePage(int code_page);
int IndexCodePage();

// The code page of engine text for an index language code: 949, 936, 950 and
// 932 for the multi-byte languages, the open index's for the others.
int EngineTextCodePage(int language);
// Its name for Qt's decoders ("windows-1251", "Shift_JIS").
const char* EngineCodePage(int language);
// The name of a Windows ANSI code page for Qt's decoders ("windows-1252" for
// one the programs do not know).
const char* CodePageName(int code_page);

QString FromEngineText(const std::string& bytes, int language = 0);
// What the code page cannot hold is transliterated as the engine's readers
// do it (one table for every road: "ę" is "e" in Windows-1252), "?" when
// nothing fits, so a word typed as it stands in a message gives the key the
// message gave.
std::string ToEngineText(const QString& text, int language = 0);
// Engine text as it leaves the programs in a text of no fixed format (an
// exported text file, the clipboard's plain text): UTF-8, each CR LF and
// each lone CR made a LF.
std::string ToExportText(const std::string& bytes, int language = 0);

}  // namespace kelm
