#include "mailstore/files/message_ahead.h"

namespace kelm::mail {

std::string TAheadItem::Key() const {
  std::string k = file;
  k += '\0';
  k += std::to_string(position);
  k += '\0';
  k += std::to_string(flags);
  return k;
}

bool TMessageAhead::Take_Text(std::string_view read, TMboxRendered* out) {
  if (text_taken || read != bytes) return false;
  *out = std::move(rendered);
  text_taken = true;
  return true;
}

std::shared_ptr<const MailMessage> TMessageAhead::Parse_Of(std::string_view read) const {
  return read == bytes ? rendered.message : nullptr;
}

}  // namespace kelm::mail
