#include "engine/core/error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/core/deferred_calls.h"
#include "engine/core/error_table.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "platform/win/message_box.h"

namespace kelm {

namespace {

// Per-instance error state. The text starts empty (first byte NUL); the
// switches start as a new instance has them.
struct ErrorState {
  char text[kErrorTextSize] = {};
  // The text is a NUL and blanks, as a clear leaves it: every export's entry
  // clears, and most calls report nothing.
  bool text_clear = false;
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

// The fixed messages, by code. 200 and 2000 carry their detail alone.
#define KELM_ERROR_MESSAGE(name, code, text) {code, text},
#define KELM_ERROR_NO_MESSAGE(name, code)
constexpr MessageEntry kMessages[] = {KELM_ERROR_TABLE(KELM_ERROR_MESSAGE, KELM_ERROR_NO_MESSAGE)};
#undef KELM_ERROR_MESSAGE
#undef KELM_ERROR_NO_MESSAGE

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
constinit ErrorAuditWriter g_audit_writer = nullptr;

// The audit file needs no flush here: each line is on disk when it is written.
[[noreturn]] void EndProcess() {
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

namespace {
void Store_Report(int16_t code, std::string_view detail, const ShortString& text);
}  // namespace

void Err_Report(int16_t code, std::string_view detail) { Store_Report(code, detail, Err_Compose(code, detail)); }

void Err_Report_Worded(int16_t code, std::string_view wording) {
  ShortString text(code > 599 || St().prefix_always ? "ERROR: " : "");
  text += ' ';
  text += wording;
  Store_Report(code, wording, text);
}

namespace {
void Store_Report(int16_t code, std::string_view detail, const ShortString& text) {
  // A worker's error reaches the caller's state (and its audit file) when the
  // caller makes the recorded call; the worker's own flag and text stop it.
  DeferredCallSink* sink = Deferred_Call_Sink();
  if (sink) sink->Defer({DeferredCall::Kind::kError, 0, code, std::string(detail)});
  ErrorState& st = St();
  st.flag = true;

  if (st.auditing && !sink && g_audit_writer) {
    ShortString entry("ERROR\",\"");
    entry += text.view();
    entry += '"';
    g_audit_writer(entry.view());
  }

  const bool fatal = Err_Is_Fatal(code);
  std::string stored_now;
  if (st.text[0] == '\0') {
    st.text_clear = false;
    std::memset(st.text, ' ', kErrorTextSize);
    const size_t n = std::min(text.size() + 1, kErrorTextSize);  // with its NUL when it fits
    std::memcpy(st.text, text.data(), std::min(n, text.size()));
    if (n > text.size()) st.text[text.size()] = '\0';
    stored_now.assign(text.data(), std::min(text.size(), kErrorTextSize));
  } else if (fatal) {
    st.text_clear = false;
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
}  // namespace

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

namespace {
void Clear_Text(ErrorState& st) {
  if (st.text_clear) return;
  std::memset(st.text, ' ', kErrorTextSize);
  st.text[0] = '\0';
  st.text_clear = true;
}
}  // namespace

void Err_Clear_Text() { Clear_Text(St()); }

void Err_Clear() {
  ErrorState& st = St();
  st.flag = false;
  Clear_Text(st);
}

void Err_Set_Text(std::string_view text) {
  ErrorState& st = St();
  st.text_clear = false;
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

void Err_Set_Audit_Writer(ErrorAuditWriter writer) { g_audit_writer = writer; }

FatalExitHook Err_Set_Fatal_Exit_Hook_For_Testing(FatalExitHook hook) {
  FatalExitHook old = g_fatal_exit_hook;
  g_fatal_exit_hook = hook;
  return old;
}

}  // namespace kelm
