// Engine text is single-byte in the index's code page (Windows-1252 unless
// the language says otherwise); Qt works in Unicode. These convert at the
// programs' edge.
#pragma once

#include <QString>
#include <string>

namespace kelm {

// The engine's code page for an index language code (0 and unknown codes:
// Windows-1252).
const char* EngineCodePage(int language);

QString FromEngineText(const std::string& bytes, int language = 0);
// Characters the code page cannot hold become "?".
std::string ToEngineText(const QString& text, int language = 0);
// Engine text as it leaves the programs in a text of no fixed format (an
// exported text file, the clipboard's plain text): UTF-8, each CR LF and
// each lone CR made a LF.
std::string ToExportText(const std::string& bytes, int language = 0);

}  // namespace kelm
