// The readers of compound-file documents built into the dispatcher: Word for
// Windows, and the PowerPoint, Excel and Outlook message converters.
#pragma once

#include "engine/input/reader_registry.h"

namespace kelm {

// The entry of a format read here; an empty entry for the others.
const FormatReaderEntry& Office_Reader_Entry(TDocumentFormat format);

}  // namespace kelm
