// The memory image of a converted document and its reader.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

void MemImage_Init(TMemoryImageOfDocument& image);
void MemImage_Reset(TMemoryImageOfDocument& image);
void MemImage_Clear(TMemoryImageOfDocument& image);
void MemImage_Set_Valid(TMemoryImageOfDocument& image);
int32_t MemImage_Length(const TMemoryImageOfDocument& image);
ShortString MemImage_Head_Text(const TMemoryImageOfDocument& image);
void MemImage_Append_String(TMemoryImageOfDocument& image, std::string_view s);
void MemImage_Append_Short(TMemoryImageOfDocument& image, const ShortString& s);
void MemImage_Append_PChar(TMemoryImageOfDocument& image, const char* p);
void MemImage_Push_Byte(TMemoryImageOfDocument& image, uint8_t b);
// The reader of every document held in the current image (Rdr().image).
void MemImage_Next_Char();

}  // namespace kelm
