// The mail indexes' configuration in the user's code page. The shipped
// KELM.CFG names the letters of Windows-1252 significant; under another
// code page its SIGNIFICANT line must name that code page's letters, and
// under a Japanese, Chinese or Korean one the index is made in that
// language, as the engine's default for a missing file would make it.
#pragma once

#include <string>

namespace kelm {

// The configuration text for `code_page`: the SIGNIFICANT line holds the
// digits and every character of 128..255 that the code page has as a letter,
// a digit or a mark (none for a double-byte code page, whose bytes above 127
// are not characters), and a Language line comes before it for 932, 936,
// 949 and 950.
std::string ConfigForCodePage(const std::string& text, int code_page);

}  // namespace kelm
