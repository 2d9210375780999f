// Parsed MIME messages in the engine: the shared message model with the
// engine's charset conversion (into the code page of the index's language).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/shared/mime_message.h"

namespace kelm {

// Parses a whole message (MailMessage::Parse) converting into the engine's
// code page; null when the bytes are not a message at all.
std::unique_ptr<MailMessage> Mail_Parse_Message(std::string_view bytes);

// The text of a part's decoded bytes in its declared charset, in the engine's
// code page (Mail_Decode_Text_With).
std::string Mail_Decode_Text(std::string_view bytes, std::string_view charset);

}  // namespace kelm
