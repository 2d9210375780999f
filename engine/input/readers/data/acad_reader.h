// AutoCAD drawings (format 55), releases 13 to 15 ("AC1012" to "AC1015"):
// the strings of the TEXT, ATTRIB, ATTDEF and MTEXT objects, one object a
// line, are converted into the memory image at open. No geometry is read:
// the header's section locators lead to the object map, whose seekers lead
// to the objects, of which only enough bit-coded data is decoded to reach
// their strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm {

// The open step: converts the file the dispatcher opened; false for a
// drawing of another release, a short header, or no object map with
// seekers (the open then fails with 1).
bool Acd_Convert();

// The same over a drawing's bytes: false when the conversion fails, else
// true with the image text in `text` (for tests and the fuzz target).
bool Acd_Convert_Bytes(std::string_view drawing, std::string* text);

// Files larger than this (64 MB; negative: that again) are read in windows
// rather than whole (for tests).
void Acd_Set_Read_Whole_Max(int64_t bytes);

// The characters of one text field decoded: the "%%" special characters,
// the MTEXT format codes dropped, "\U+" and "\M+" characters converted.
std::string Acd_Read_Text(std::string_view chars);

}  // namespace kelm
