// Dates of internet mailboxes: the text after "From " of an mbox separator
// line (month, day, year) and the "Date: " header of a JMF6 record (day,
// month, year), read as a packed DOS date-time; time zones are not applied.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm::mail {

// The DOS date-time of the text; 0 when it does not make a valid date.
// Two-digit years 00..49 are 20xx and 50..99 are 19xx; other years below 1900
// get 1900 added.
int32_t MboxParseDate(std::string_view text, bool day_first);

}  // namespace kelm::mail
