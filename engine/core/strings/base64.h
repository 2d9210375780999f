// MIME base64 (the standard alphabet of RFC 2045).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Decodes `in`, skipping characters outside the alphabet (line breaks, blanks)
// and stopping at the first "="; a last group of one character is dropped.
// Appends to `out`.
void Base64_Decode(std::string_view in, std::string* out);

// The decoding of a short string, cut to 255 characters.
ShortString Str_Base64_Decode(std::string_view s);

}  // namespace kelm
