// Index diagnostics: the SUPPORT command of the administration entry. Support
// staff get an integrity check of the whole index, dumps of words, blocks,
// document records and tag blocks, statistics and the header's update flag.
//
// All output goes to the host as message lines; the sub-commands that work on
// the index open the current database for reading and close it at the end.
// Corrupt index bytes are reported as lines (and, at the end of CHECK, as
// error 2029), never followed blindly.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm {

// Runs sub-command `sub` (word 2 of the command, upper-cased by the
// dispatcher) with words 3 and 4 ("" when absent). Any other word is error
// 310 "Invalid Utility option".
void Sup_Dispatch(std::string_view sub, std::string_view word3, std::string_view word4);

// The whole CHECK of the index of the current folder without its lines: true
// when it found nothing; otherwise false after error 2029, whose detail names
// the first failure (or after the error that stopped the check).
bool Sup_Verify_Index();

// The SUPPORT row of the administration command table: words 2, 3 and 4 of
// the current command.
void Sup_Command();

}  // namespace kelm
