/*
 * Releases the rendering and the parse only when the bytes just read equal those they were made
 * of. Take_Part compares no bytes, only that decoding ran. Decode_Parts reads rendered.message, so
 * it has to run before Take_Text moves the rendering out.
 */
#include "mailstore/files/message_ahead.h"

namespace kelm::mail {

std::string TAheadItem::Key() const {
  std::string k = file;
  k += '\0';
  k += std::to_string(position);
  // Without the separators, position 1 with flags 23 and position 12 with flags 3 would share a
  // key.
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

void TMessageAhead::Decode_Parts() {
  const MailMessage* m = rendered.message.get();
  if (!m) return;
  parts.resize(m->attachments().size());
  for (size_t n = 0; n < parts.size(); ++n) {
    std::string data;
    if (m->Attachment_Data(n, &data)) parts[n] = std::move(data);
  }
  parts_decoded = true;
}

bool TMessageAhead::Take_Part(size_t n, std::optional<std::string>* data) {
  if (!parts_decoded || n >= parts.size()) return false;
  parts_taken.resize(parts.size());
  if (parts_taken[n]) return false;
  parts_taken[n] = true;
  *data = std::move(parts[n]);
  return true;
}

}  // namespace kelm::mail
