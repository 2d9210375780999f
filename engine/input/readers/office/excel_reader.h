// Excel workbooks (format 52): the BIFF records of the "WorkBook",
// "Workbook" or "Book" stream are converted into the memory image at open:
// cell labels, shared strings, string results, sheet names, headers,
// footers and chart series texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm {

// The open step: converts the stream the dispatcher opened; always true
// (an empty image when the stream holds no text).
bool Exc_Convert();

// The text of a workbook stream as the converter appends it (for tests and
// the fuzz target).
std::string Exc_Convert_Bytes(std::string_view stream);

}  // namespace kelm
