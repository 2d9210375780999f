// The audit file: a CSV log of what users did, one line per entry:
//   "2005/03/07","13:45:10","<audit user>","<WORD>","<rest>"
// followed by an empty line. The date and time are those of the moment of
// writing as a DOS stamp (so the seconds are even).
//
// Entries come from their writers as the word itself and, optionally, the
// quoted rest: START, or ERROR","<text>" (the rest brings its own closing
// quote). The writer splits the entry at its first "," and quotes each field
// itself: quotes inside a field are doubled and CR and LF become blanks, so no
// text can forge a field or a line. A line is at most 160 characters before
// its CR LF (a longer one loses the end of its text, never its closing
// quote); only a line of at most 158 is followed by the empty line.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kAuditError = 200;
constexpr int kAuditTries = 6;
constexpr uint16_t kAuditRetryWaitMs = 250;  // waits are 0..249 ms
constexpr size_t kAuditEntryMax = 80;
constexpr size_t kAuditLineMax = 160;        // before CR LF
// A line of at most this many characters is followed by an empty line.
constexpr size_t kAuditShortLineMax = 158;

// Per-instance audit settings (options AUDITON, AUDITFILE, AUDITACTIVATES).
// The audit user identification is the engine setting audit_uid.
struct AuditState {
  bool on = false;
  ShortString file;
  bool activates = false;
};

bool Audit_On();
void Audit_Set_On(bool on);
ShortString Audit_File();
void Audit_Set_File(std::string_view file);
bool Audit_Activates();
void Audit_Set_Activates(bool on);

// Appends one line to the audit file. The file is opened for appending with
// others denied writing; a file that cannot be opened is tried six times in
// all with a random wait of 0..249 ms between tries (on the engine clock),
// then error 200 "Could not write to Audit file "<name>", Code=<n>" is
// reported. Either way the error flag of the running call is as it was
// before, so an audit failure never stops the operation that audits.
void Audit_Write_Line(std::string_view entry);

// Passes an entry, cut to 80 characters, to Audit_Write_Line when auditing is on.
void Audit_Log(std::string_view entry);

// The entry ACTIVATE with the text in quotes, when activations are audited.
void Audit_Activate_Entry(std::string_view text);

// Every line is on disk when Audit_Write_Line returns (the file is closed
// after each line), so there is nothing to flush, even on the fatal path.

// The line as it is written (without CR LF), for a given stamp and user.
std::string Audit_Format_Line(int32_t dos_stamp, std::string_view user, std::string_view entry);

}  // namespace kelm
