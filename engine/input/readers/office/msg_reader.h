// Outlook message files (format 54): the property streams of a mail note's
// root storage ("__substg1.0_" + tag) converted at open into the memory
// image as its header lines and body.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/core/files/storage.h"

namespace kelm {

// Converts the message storage; false when it is not a mail note
// (its class does not begin "IPM.NOTE").
bool Msgfile_Convert(TStgStorage storage);

// The open step of format 54 (the storage the dispatcher opened).
bool Msgfile_Open_Step();

// The stream `name` of `storage` read as an 8-bit string of at most 255
// characters, up to its terminating zero; empty when there is no stream.
ShortString Msg_Read_String_Stream(TStgStorage storage, const ShortString& name);

}  // namespace kelm
