// The entries of the word-processor reader family: the stream readers of the
// older word processors and the generic text extractor, each with its header
// test and start position.
#pragma once

#include "engine/input/reader_registry.h"

namespace kelm {

// The entry of a format of the family; an empty entry for the others.
const FormatReaderEntry& Wp_Family_Reader_Entry(TDocumentFormat format);

}  // namespace kelm
