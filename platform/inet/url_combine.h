// Combining a link with the address of the page it is on, as a browser
// resolves it (the internet library's URL combining).
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat {

// The absolute address of `reference` on the page at `base` (http, https or
// ftp); blanks, quotes and angle brackets in the reference are
// percent-encoded. False, with *out untouched, when the base is no such
// address or the reference cannot be resolved against it.
bool CombineUrl(std::string_view base, std::string_view reference, std::string* out);

// A URL with the bytes that could end a quoted attribute value or its tag
// (controls, blanks, quotes, angle brackets, backquotes) percent-encoded: safe
// to write into a page and to hand to the parser.
std::string PercentEncodeUnsafe(std::string_view url);

}  // namespace kelm::plat
