// Hangul documents (format 56) and Flash movies (format 66), turned into text
// by optional outside modules loaded by name when first needed: KELMhangul's
// hwp2txt writes a text file that is read into the memory image, KELMWF's
// ConvertSwfToHtml an HTML page that is read in place of the movie. A missing
// module or entry point only makes these documents unopenable.
#pragma once

#include <cstddef>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

constexpr TDocumentFormat kFmtHangul = 56;
constexpr TDocumentFormat kFmtFlash = 66;

// The open step of format 56: the document's text into the memory image.
// The module is looked for once per instance.
bool Hwp_Convert();

// Run before a Flash movie is opened: `path` becomes an HTML copy (a
// temporary copy, erased at close) cut to `max_length`. The module is looked
// for again at each movie until it is found.
bool Swf_Convert(ShortString& path, size_t max_length);

// Free the modules when the instance closes.
void Hwp_Unload_Converter();
void Swf_Unload_Converter();

}  // namespace kelm
