// The engine's string resources: the texts it shows or matches that a
// translation may replace, by resource number. The compiled table is English.
//
// The table is process-wide, like a module's resources; modules that build
// tables from it (number words, keywords) do so at load time.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm {

// Query keywords.
constexpr int32_t kResKeywordTo = 65424;
constexpr int32_t kResKeywordField = 65425;
constexpr int32_t kResKeywordAnd = 65426;
constexpr int32_t kResKeywordOr = 65427;
constexpr int32_t kResKeywordNot = 65428;
constexpr int32_t kResKeywordXor = 65429;
constexpr int32_t kResKeywordExcept = 65430;
constexpr int32_t kResKeywordIn = 65431;
constexpr int32_t kResKeywordLabel = 65432;
constexpr int32_t kResKeywordAfter = 65452;
constexpr int32_t kResKeywordGe = 65453;
constexpr int32_t kResKeywordBefore = 65454;
constexpr int32_t kResKeywordLe = 65455;

// The text of a resource; empty for a number without one.
std::string_view Res_String(int32_t id);

// Replaces the text of a resource (a translation, or a test); an empty
// `text` restores the compiled one. Not for use while other threads read.
void Res_Set_String(int32_t id, std::string_view text);

}  // namespace kelm
