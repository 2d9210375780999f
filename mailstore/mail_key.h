// Pieces of the keys in document names that several systems share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::mail {

// Sum, wrapping, of character i (1-based) shifted left by 4 x (i mod 6) bits.
uint32_t MailTextHash(std::string_view text);
// At least eight upper-case hex digits, zero-padded ("%08X").
std::string Hex8(uint32_t value);

}  // namespace kelm::mail
