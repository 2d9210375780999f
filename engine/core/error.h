// Engine errors: every error of the engine is reported here with a numbered
// code and an optional detail. The first error of an exported call wins; every
// error sets the current instance's error flag, which long loops test to stop.
//
// Fatal codes (1000 memory, 2004 internal) never return: after storing the
// text they throw kelm::FatalError, which the outermost export frame catches
// (engine/instance/export_frame.h). RAII releases files and locks on the way out;
// the frame then hands the text to the host's callback or box and, when the
// callback returns, ends the process with exit code 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kErrorTextSize = 240;  // the caller's error buffer
constexpr int kFatalExitCode = 16;

inline bool Err_Is_Fatal(int16_t code) { return code == kErrMemory || code == kErrInternal; }

// Thrown for the fatal codes; carries the text as stored (at most 240 bytes).
class FatalError : public std::runtime_error {
 public:
  FatalError(int16_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int16_t code() const { return code_; }

 private:
  int16_t code_;
};

// The host's fatal-error routine (KELM_Multiplex code 36): the error text as a
// NUL-terminated string. It may throw to leave the export.
using ErrorCallback = void (*)(const char* text);

// Composes and stores the error; returns after non-fatal codes.
void Err_Report(int16_t code, std::string_view detail);
// The same with the whole message worded by the caller, where the fixed text
// of the code would say something untrue (a CREATE is no UPDATE).
void Err_Report_Worded(int16_t code, std::string_view wording);
inline void Err_Raise(int16_t code, std::string_view detail = {}) { Err_Report(code, detail); }
inline void Err_Raise_Code(int16_t code) { Err_Report(code, {}); }
[[noreturn]] void Err_Internal(std::string_view tag);

// Shows text in a box with an empty caption when message boxes are on.
void Err_Show_Message(std::string_view text);

// The fixed message of a code; empty for 200, 2000 and codes without one
// (Err_Has_Message tells them apart).
std::string_view Err_Message(int16_t code);
bool Err_Has_Message(int16_t code);

// The full text of an error as Err_Report composes it (before storing), with
// the "ERROR: " switch of the current instance.
ShortString Err_Compose(int16_t code, std::string_view detail);

// The current instance's error flag: set by every reported error and by an
// interrupt, cleared at the entry of every exported call.
bool Err_Flag();
void Err_Set_Flag(bool on);
// The flag itself, for loops that test it at every step: good while the
// current instance stays the one it was taken from.
const bool& Err_Flag_Ref();

// The current instance's 240-byte error text (not NUL-terminated when full).
const char* Err_Text();
bool Err_Text_Empty();
// Blank-fills the error text and puts a NUL first.
void Err_Clear_Text();
// Clears the flag and the text (the frame's entry step).
void Err_Clear();
// Puts a plain text (no code, no flag) into the error text in place of what
// it held: a status that the caller reads as the error buffer's text.
void Err_Set_Text(std::string_view text);
// The stored text as a reader takes it: at most 240 bytes, up to the first
// NUL, trailing blanks trimmed.
std::string Err_Text_String();

// Switches of the current instance read by the error routine.
bool Err_Message_Boxes();
void Err_Set_Message_Boxes(bool on);          // KELM_Multiplex 10 and 1010
ErrorCallback Err_Callback();
void Err_Set_Callback(ErrorCallback cb);      // KELM_Multiplex 36
bool Err_Date_Prefix();
void Err_Set_Date_Prefix(bool on);            // KELM_Multiplex 34
void Err_Set_Auditing(bool on);               // option AUDITERRORS
bool Err_Auditing();
void Err_Set_Error_Prefix_Always(bool on);    // options CONTEXT, NAMES, HITLIST on; QUERY off
bool Err_Error_Prefix_Always();

// Where errors are audited (option AUDITERRORS): the audit log's entry writer.
// The audit log reports its own failures here, so it sits above the errors and
// hands them its writer as the engine loads; without one nothing is audited.
using ErrorAuditWriter = void (*)(std::string_view entry);
void Err_Set_Audit_Writer(ErrorAuditWriter writer);

// The last steps of a fatal error, run by the outermost export frame after
// the stack has unwound: the date prefix when on, then the callback (which may
// throw out of here), else the box when boxes are on; then the process ends
// with exit code 16 (the audit file holds every line as it is written).
void Err_Finish_Fatal(const FatalError& e);

// The text that reaches the callback for a stored fatal text: with the date
// prefix on, the current date and time, "  -  " and the text, cut at 255.
std::string Err_Fatal_Callback_Text(const std::string& stored);

// Test seam: replaces the process end of a fatal error (nullptr restores
// _exit). Lets unit tests observe the path without forking.
using FatalExitHook = void (*)(int code);
FatalExitHook Err_Set_Fatal_Exit_Hook_For_Testing(FatalExitHook hook);

}  // namespace kelm
