/*
 * Plugs the engine's charset conversion into the shared MIME model: parsing and text decoding both
 * pass Engine_Convert as the callback, which answers false for an unknown charset and leaves the
 * output untouched.
 */
#include "engine/input/mail/mail_message.h"

#include "engine/core/code_pages/charset.h"

namespace kelm {

namespace {

bool Engine_Convert(std::string_view charset, std::string_view in, std::string* out) {
  if (!Charset_Is_Known(charset)) return false;
  std::string text;
  Charset_Convert(charset, in, &text);
  *out = std::move(text);
  return true;
}

}  // namespace

std::unique_ptr<MailMessage> Mail_Parse_Message(std::string_view bytes) {
  return MailMessage::Parse(bytes, Engine_Convert);
}

std::string Mail_Decode_Text(std::string_view bytes, std::string_view charset) {
  return Mail_Decode_Text_With(bytes, charset, Engine_Convert);
}

}  // namespace kelm
