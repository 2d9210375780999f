// Format detection: the format code of a file from its first block (magic
// numbers), the stream names of a compound file, its extension and byte
// statistics, limited to the formats the index configuration enables.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "engine/core/files/storage.h"
#include "engine/input/reader_state.h"

namespace kelm {

// `extension` when not empty stands for the file's own (at most 20; "HTML"
// counts as "HTM").
TDocumentFormat Fmt_Detect(const ShortString& path, const ShortString& extension = {});
// The same tests on a first block alone (a sample held in memory); a
// compound file gives 1, since its streams are not at hand.
TDocumentFormat Fmt_Detect_Block(std::string_view block, const ShortString& extension);
TDocumentFormat Fmt_Classify_Ole_Storage(TStgStorage storage);
void Fmt_Build_Enabled_Table();
// Enables every format 2..67 in the instance's table.
void Fmt_Enable_All();
// Whether the pattern occurs in the current block of the byte source.
bool Fmt_Block_Contains(std::string_view pattern);
bool Fmt_Is_Source_Extension(std::string_view extension);
bool Fmt_Enabled(int format);
// Detection with every format 2..67 enabled, for callers outside an index
// (the exported detection); the instance's format settings and enabled table
// stay as they were.
TDocumentFormat Fmt_Detect_All_Enabled(const ShortString& path);

}  // namespace kelm
