/*
 * Hashes text with the engine's checksum and spells 32-bit values as eight hex digits for use in
 * keys.
 */
#include "mailstore/mail_key.h"

#include <cstdio>

#include "engine/shared/text_checksum.h"

namespace kelm::mail {

uint32_t MailTextHash(std::string_view text) {
  return Str_Checksum(text.data(), static_cast<int32_t>(text.size()));
}

std::string Hex8(uint32_t value) {
  char buf[12];
  snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

}  // namespace kelm::mail
