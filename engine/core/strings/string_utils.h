// Helpers on the engine's short strings (at most 255 bytes). Each says whether
// it cuts or refuses at the limit; none fails.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/shared/text_checksum.h"

namespace kelm {

// 1-based position of the first `sub` in `text`; 0 when absent; an empty `sub`
// gives 1.
int Str_Pos(std::string_view sub, std::string_view text);
// Copy of a NUL-terminated text (up to 255 bytes); nil gives the empty text.
ShortString Str_From_PChar(const char* p);

// Appends c unless s already holds 255 characters.
void Str_Append_Char(ShortString& s, char c);
// Appends t when both fit in 255 characters; otherwise s stays unchanged.
void Str_Append(ShortString& s, std::string_view t);

ShortString Str_Right(std::string_view s, int n);
int Str_Count_Char(std::string_view s, char c);
int Str_Last_Pos(std::string_view s, char c);  // 1-based; 0 when absent

// The text between the quotes of a text longer than 2 characters that starts
// and ends with a double quote; else the text.
ShortString Str_Unquote(std::string_view s);
// The text in double quotes when it contains a blank (cut to 255).
ShortString Str_Quote_If_Blank(std::string_view s);
// Without leading and trailing blanks (tabs stay).
ShortString Str_Trim(std::string_view s);
// At most n characters and no blank at the end: what a line of a settings
// file keeps when it is read back trimmed.
std::string_view Str_Cut_Trailing(std::string_view s, size_t n);
// Cut to n, trimmed, padded with blanks to exactly n.
ShortString Str_Fit_Width(std::string_view s, int n);
// Blanks in front until the length is at least n (never cuts; at most 255).
ShortString Str_Pad_Left(std::string_view s, int n);
// Blanks appended up to n, then the length set to n (cuts longer texts).
ShortString Str_Pad_Right(std::string_view s, int n);


}  // namespace kelm
