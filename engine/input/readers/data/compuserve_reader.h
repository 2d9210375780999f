// CompuServe message files (format 43): binary records of the information
// service's client (mail, forum messages and threads, news). At open the
// message is converted into a temporary text file, which becomes the
// document and is read by the text reader; it is erased at close.
//
// Message file (little-endian; a string is a length byte and its characters):
//   0   7      "VIS000" and 0x1A
//   7   2      (not used)
//   9   1      kind K: 1 mail, 2 forum message, 3 forum thread, 5 news
//   10  6      date D1 (below); then date D2 (6, not used), 4 not used
//   22  string subject; then for K 3 the section and forum, else the
//              sender's name and address; then a string not used
// then the body by kind (compuserve_reader.cpp).
// Date (6 bytes): seconds, minutes, hours 0-23, day, month, year - 70; a year
// byte 0 is no date.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The open step: tests the file's head and converts it; false (open result
// 2) for another file or when no temporary file can be made.
bool Cis_Open_Step();

// Converts the message (read on from its head) into a temporary text file,
// which becomes the open document; false when no text file can be made.
bool Cis_Convert();

// The text of a date's six bytes: the date text, two blanks and the time on
// the 12-hour clock ("1:05:09 PM"); empty when the year byte is 0.
ShortString Cis_Date_Text(const uint8_t date[6]);

}  // namespace kelm
