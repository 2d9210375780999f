#include "engine/core/error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/core/audit_log.h"
#include "engine/core/deferred_calls.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "platform/win/message_box.h"

namespace kelm {

namespace {

// Per-instance error state. The text starts empty (first byte NUL); the
// switches start as a new instance has them.
struct ErrorState {
  char text[kErrorTextSize] = {};
  bool flag = false;
  bool message_boxes = true;
  ErrorCallback callback = nullptr;
  bool date_prefix = false;
  bool auditing = false;
  bool prefix_always = false;
};

ErrorState& St() { return State<ErrorState>(); }

struct MessageEntry {
  int16_t code;
  const char* text;
};

// The fixed messages. 200 and 2000 carry their detail alone.
constexpr MessageEntry kMessages[] = {
    {100, "Processing Aborted"},
    {200, ""},
    {304, "Expected closing bracket, not"},
    {306, "Not enough closing brackets"},
    {307, "Too many closing brackets"},
    {309, "Filter has excluded ALL references"},
    {310, "Invalid Utility option"},
    {312, "Parameter Limit Exceeded - Please simplify"},
    {313, "No references satisfied your search terms"},
    {315, "Incomplete NEAR-BY (\"//\") operator"},
    {316, "Non-numeric quantity in NEAR-BY (\"//\") operator"},
    {317, "Reserved Symbol"},
    {319, "Your search expression is incomplete"},
    {320, "Word or Phrase was expected, not"},
    {321, "Please enter a search expression, or press ESC"},
    {326, "Probable corrupt document - document aborted"},
    {334, "Cannot create file"},
    {335, "Write Error ... Disk probably full"},
    {400, "Error writing output"},
    {500, "KELM Update required"},
    {501, "Document is not of specified type"},
    {502, "UPDATE terminated early due to disk space shortage"},
    {504, "Maximum documents ... Optimize will free deletions"},
    {600, "Unrecognized Command Line Parameter"},
    {601, "command line parameter incomplete"},
    {602, "Expected \"=\" in command line parameter"},
    {603, "Extraneous parameter specified"},
    {604, "Do not specify extension in SwapFile name"},
    {605, "KELM.CFG parameter expected following"},
    {606, "Unrecognized keyword in KELM.CFG"},
    {608, "Index is currently being updated - try later"},
    {609, "Index is currently in use by other users"},
    {614, "Index not available for your exclusive use, or insufficient network rights to index or permits."},
    {645, "KELM.CFG parameter expected following"},
    {646, "Unrecognized keyword in KELM.CFG"},
    {647, "Extraneous parameter in KELM.CFG"},
    {648, "Invalid drive in UNDER"},
    {649, "This portion of index currently changing - try again soon"},
    {750, "Configuration Failure"},
    {751, "Installation Failure"},
    {1000, "Insufficient memory"},
    {1002, "B-Tree I/O Error"},
    {1003, "Rebuild Failure"},
    {1004, "Rebuild not performed"},
    {1005, "File will not open, possible security problem"},
    {1007, "Insufficient files can be opened"},
    {2000, ""},
    {2004, "An Internal Error has occurred. If this reoccurs, contact vendor and quote code"},
    {2005, "Common Word File KELM.CWD not found"},
    {2007, "Too Many Entries in KELM.CFG"},
    {2008, "Index updates incomplete - index is corrupt"},
    {2009, "I/O Error"},
    {2010, "File creation failure (check Config.Sys Files)"},
    {2011, "File cannot be opened"},
    {2012, "Disk Full, insufficient space for SwapFile"},
    {2016, "No KELM index in directory"},
    {2017, "Error reading file KELM.IXC"},
    {2018, "Cannot determine free disk space"},
    {2019, "Not an KELM index"},
    {2020,
     "This index was created using a different version of KELM. \n\r\n\r"
     "Please use the REINDEX utility to adjust the indexes for the version of KELM you are running."},
    {2021, "No KELM index in current directory or search path"},
    {2022, "Disk full or other Write error"},
    {2024, "Disk full or other Close error"},
    {2025, "File creation failure"},
    {2026, "File read failure"},
    {2027, "Disk full or other Flush error"},
    {2028, "Error erasing file"},
    {2029, "Corruption detected in index - use KELM Utilities to reindex"},
    {3000, "System Date has not been set - Please set date"},
};

const MessageEntry* FindMessage(int16_t code) {
  for (const auto& m : kMessages)
    if (m.code == code) return &m;
  return nullptr;
}

bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

// The stored 240 characters with blanks and control characters trimmed from
// both ends (used when a fatal error follows an earlier one).
std::string_view TrimmedStored(const ErrorState& st) {
  std::string_view s(st.text, kErrorTextSize);
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlankOrControl(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

FatalExitHook g_fatal_exit_hook = nullptr;

[[noreturn]] void EndProcess() {
  Audit_Flush();
  if (g_fatal_exit_hook) {
    g_fatal_exit_hook(kFatalExitCode);
    // A hook that returns still must not let the engine go on.
  }
  std::fflush(nullptr);
  _exit(kFatalExitCode);
}

}  // namespace

std::string_view Err_Message(int16_t code) {
  const MessageEntry* m = FindMessage(code);
  return m ? std::string_view(m->text) : std::string_view();
}

bool Err_Has_Message(int16_t code) { return FindMessage(code) != nullptr; }

ShortString Err_Compose(int16_t code, std::string_view detail) {
  const bool prefix = code > 599 || St().prefix_always;
  ShortString msg;
  if (const MessageEntry* m = FindMessage(code)) {
    msg = m->text;
  } else {
    msg = "Error Code $";
    msg += Hex_Word(static_cast<uint16_t>(code)).view();
  }
  if (!detail.empty()) {
    if (!msg.empty()) msg += ": ";
    msg += detail;
  }
  if (code == kErrInternal) return msg;
  ShortString text(prefix ? "ERROR: " : "");
  text += ' ';
  text += msg.view();
  return text;
}

void Err_Report(int16_t code, std::string_view detail) {
  // A worker's error reaches the caller's state (and its audit file) when the
  // caller makes the recorded call; the worker's own flag and text stop it.
  DeferredCallSink* sink = Deferred_Call_Sink();
  if (sink) sink->Defer({DeferredCall::Kind::kError, 0, code, std::string(detail)});
  ShortString text = Err_Compose(code, detail);
  ErrorState& st = St();
  st.flag = true;

  if (st.auditing && !sink) {
    ShortString entry("ERROR\",\"");
    entry += text.view();
    entry += '"';
    Audit_Log(entry.view());
  }

  const bool fatal = Err_Is_Fatal(code);
  std::string stored_now;
  if (st.text[0] == '\0') {
    std::memset(st.text, ' ', kErrorTextSize);
    const size_t n = std::min(text.size() + 1, kErrorTextSize);  // with its NUL when it fits
    std::memcpy(st.text, text.data(), std::min(n, text.size()));
    if (n > text.size()) st.text[text.size()] = '\0';
    stored_now.assign(text.data(), std::min(text.size(), kErrorTextSize));
  } else if (fatal) {
    ShortString combined = text;
    combined += "  preceded by ";
    combined += TrimmedStored(st);
    const size_t n = std::min(combined.size() + 1, kErrorTextSize);
    std::memcpy(st.text, combined.data(), std::min(n, combined.size()));
    if (n > combined.size()) st.text[combined.size()] = '\0';
    stored_now.assign(combined.data(), std::min(combined.size(), kErrorTextSize));
  }

  if (fatal) throw FatalError(code, stored_now);
}

void Err_Internal(std::string_view tag) {
  Err_Report(kErrInternal, tag);
  // Err_Report throws for 2004; this keeps the no-return promise regardless.
  throw FatalError(kErrInternal, std::string(tag));
}

void Err_Show_Message(std::string_view text) {
  if (!St().message_boxes) return;
  std::string t(text);
  plat::MessageBox(0, t.c_str(), "", plat::MB_OK);
}

bool Err_Flag() { return St().flag; }
const bool& Err_Flag_Ref() { return St().flag; }
void Err_Set_Flag(bool on) { St().flag = on; }

const char* Err_Text() { return St().text; }
bool Err_Text_Empty() { return St().text[0] == '\0'; }

void Err_Clear_Text() {
  ErrorState& st = St();
  std::memset(st.text, ' ', kErrorTextSize);
  st.text[0] = '\0';
}

void Err_Set_Text(std::string_view text) {
  ErrorState& st = St();
  std::memset(st.text, ' ', kErrorTextSize);
  const size_t n = std::min(text.size(), kErrorTextSize);
  std::memcpy(st.text, text.data(), n);
  if (n < kErrorTextSize) st.text[n] = '\0';
}

std::string Err_Text_String() {
  const char* t = St().text;
  size_t n = 0;
  while (n < kErrorTextSize && t[n] != '\0') ++n;
  while (n > 0 && t[n - 1] == ' ') --n;
  return std::string(t, n);
}

bool Err_Message_Boxes() { return St().message_boxes; }
void Err_Set_Message_Boxes(bool on) { St().message_boxes = on; }
ErrorCallback Err_Callback() { return St().callback; }
void Err_Set_Callback(ErrorCallback cb) { St().callback = cb; }
bool Err_Date_Prefix() { return St().date_prefix; }
void Err_Set_Date_Prefix(bool on) { St().date_prefix = on; }
void Err_Set_Auditing(bool on) { St().auditing = on; }
bool Err_Auditing() { return St().auditing; }
void Err_Set_Error_Prefix_Always(bool on) { St().prefix_always = on; }
bool Err_Error_Prefix_Always() { return St().prefix_always; }

std::string Err_Fatal_Callback_Text(const std::string& stored) {
  if (!St().date_prefix) return stored;
  // The platform's short date and long time, as the locale gives them.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[96];
  if (std::strftime(stamp, sizeof stamp, "%x %X", &tm) == 0) stamp[0] = '\0';
  ShortString s(stamp);
  s += "  -  ";
  s += stored;
  return s.str();
}

void Err_Finish_Fatal(const FatalError& e) {
  const std::string text = Err_Fatal_Callback_Text(e.what());
  if (ErrorCallback cb = St().callback) {
    cb(text.c_str());  // the host's callback normally throws out of here
  } else if (St().message_boxes) {
    plat::MessageBox(0, text.c_str(), "KELM632.DLL", plat::MB_OK | plat::MB_ICONWARNING);
  }
  EndProcess();
}

FatalExitHook Err_Set_Fatal_Exit_Hook_For_Testing(FatalExitHook hook) {
  FatalExitHook old = g_fatal_exit_hook;
  g_fatal_exit_hook = hook;
  return old;
}

}  // namespace kelm
