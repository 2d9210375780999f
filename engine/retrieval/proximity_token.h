// Proximity tokens of the query language: "/a,b/", "/n/", "//", "W/n" and the
// same with "\" (paragraphs). The tokenizer classes them; the operator
// dispatcher applies their merges.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm {

enum class ProximityToken { kNotProximity, kValid, kInvalid };
// kInvalid has raised error 315 or 316 with the token as its detail.
ProximityToken Rlist_Parse_Proximity_Token(std::string_view token, char delimiter, int32_t& lo,
                                           int32_t& hi);

}  // namespace kelm
