/*
 * Sends the engine's lines, reports and codes to the host's window as blocks whose first byte is
 * the kind of message. Each recordable call first makes a HostCall, which either hands the call to
 * the thread's deferred-call sink and ends it there, or notes it in the running log and lets it go
 * on. Deferred_Call_Make later turns such a record back into the call. Windows, blocks, the status
 * line and the log pointer share one HostMessageState. A host send does nothing until
 * Msg_Open_Host has given a window, and nothing again after Msg_Close_Host.
 */
#include "engine/core/host_messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/clock.h"
#include "engine/core/deferred_calls.h"
#include "platform/win/message_queue.h"

namespace kelm {

// Blanks, not NULs: the status goes out as text, and a NUL in a column not written would end it
// early.
HostMessageState::HostMessageState() { std::memset(status, ' ', sizeof status); }

namespace {

HostMessageState& St() { return State<HostMessageState>(); }

// The block's address goes in both message parameters; its bytes are not copied here. The next
// message overwrites the same block, so a receiver has to take what it needs while it handles this
// one.
intptr_t SendBlock(plat::HWND window, char* block) {
  const intptr_t addr = reinterpret_cast<intptr_t>(block);
  return plat::SendMessage(window, St().message_number, addr, addr);
}

// A host call of the calling thread: recorded for the caller where a worker
// makes it (deferred: the call does nothing more), else also put into the
// running log when it is the outermost one (a report sends its line through
// the code below it: it is kept once).
class HostCall {
 public:
  // The sink comes first, so a deferred call is not logged here. The record is made before the
  // callers test the error flag or the window; those tests happen again when the call is repeated.
  // The text is copied, so the caller's buffer may go.
  HostCall(DeferredCall::Kind kind, char host_kind, int16_t number, std::string_view text) : st_(St()) {
    if (DeferredCallSink* sink = Deferred_Call_Sink()) {
      sink->Defer({kind, host_kind, number, std::string(text)});
      deferred_ = true;
    } else if (st_.log && !st_.logging) {
      outer_ = st_.logging = true;
      st_.log->Add({kind, host_kind, number, std::string(text)});
    }
  }
  // Only the object that set the flag clears it. Msg_Send_Report reaches Msg_Send_To_Host with its
  // own HostCall still alive, and the inner one must leave the flag set.
  ~HostCall() {
    if (outer_) st_.logging = false;
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  bool deferred() const { return deferred_; }

 private:
  HostMessageState& st_;
  bool deferred_ = false;
  bool outer_ = false;
};

// Kind, then the text, NUL-ended, within the 256-byte block.
void FillBlock(char* block, char kind, std::string_view text) {
  // The kind and the NUL take two of the 256 bytes, so at most 254 bytes of text fit and the rest
  // is cut.
  block[0] = kind;
  const size_t n = std::min(text.size(), kHostBlockSize - 2);
  std::memcpy(block + 1, text.data(), n);
  block[1 + n] = '\0';
}

}  // namespace

void Msg_Open_Host(plat::HWND host_window) {
  HostMessageState& st = St();
  st.host_window = host_window;
  st.host_block_live = true;
  std::memset(st.host_block, 0, sizeof st.host_block);
}

void Msg_Close_Host() {
  HostMessageState& st = St();
  st.host_block_live = false;
  st.host_window = 0;
}

plat::HWND Msg_Host_Window() { return St().host_window; }

// Only the low 16 bits are kept: 0x1C0FF becomes 0xC0FF.
void Msg_Set_Message_Number(int32_t number) { St().message_number = static_cast<uint16_t>(number & 0xFFFF); }
uint16_t Msg_Message_Number() { return St().message_number; }

void Msg_Set_Progress_Window(plat::HWND window) { St().progress_window = window; }
plat::HWND Msg_Progress_Window() { return St().progress_window; }

void Msg_Open_Find_Block() {
  HostMessageState& st = St();
  st.find_block_live = true;
  std::memset(st.find_block, 0, sizeof st.find_block);
}
void Msg_Close_Find_Block() { St().find_block_live = false; }
// The pointer leads into the shared state. Callers fill the block through it before
// Msg_Send_Find_Block, and get nil while it is closed.
char* Msg_Find_Block() { return St().find_block_live ? St().find_block : nullptr; }

void Msg_Send_Find_Block() {
  HostMessageState& st = St();
  if (!st.progress_window || !st.find_block_live) return;
  SendBlock(st.progress_window, st.find_block);
  // A tick is about 55 ms. Noting the time here also puts off the next busy ping, since the window
  // has just heard from the engine.
  st.last_ping_ms = Msg_Tick() * 55;
}

intptr_t Msg_Send_To_Host(char kind, const char* text) {
  // Up to the text's NUL (at most 255 bytes): never read past the caller's text.
  size_t n = 0;
  if (text)
    while (n < kHostBlockSize - 2 && text[n]) ++n;
  const HostCall call(DeferredCall::Kind::kSendCode, kind, 0, std::string_view(text ? text : "", n));
  if (call.deferred()) return 0;
  HostMessageState& st = St();
  if (!st.host_window || !st.host_block_live) return 0;
  FillBlock(st.host_block, kind, std::string_view(text ? text : "", n));
  return SendBlock(st.host_window, st.host_block);
}

intptr_t Msg_Send_Code(char kind, const char* text) { return Msg_Send_To_Host(kind, text); }

intptr_t Msg_Send_Data(char kind, const void* data, size_t size) {
  // Data may hold NULs and gets none at its end, so only the kind's byte is set aside: up to 255
  // bytes fit, against 254 for text.
  size = std::min(size, kHostBlockSize - 1);
  const HostCall call(DeferredCall::Kind::kSendData, kind, 0, std::string_view(static_cast<const char*>(data), size));
  if (call.deferred()) return 0;
  HostMessageState& st = St();
  if (!st.host_window || !st.host_block_live) return 0;
  st.host_block[0] = kind;
  // data may be nil when size is 0, and memcpy must not be given a nil pointer even for no bytes.
  if (size) std::memcpy(st.host_block + 1, data, size);
  return SendBlock(st.host_window, st.host_block);
}

namespace {

// An "M" line padded with blanks to 200 characters, so that a fixed-width
// receiver overwrites the previous line; a longer line goes unpadded, cut to
// fit the block.
void SendMessageLine(HostMessageState& st, std::string_view text) {
  char line[kHostBlockSize];
  size_t n = std::min(text.size(), kHostBlockSize - 2);
  std::memcpy(line, text.data(), n);
  // "Done" goes out as 4 characters and 196 blanks; 200 characters or more are left as they are.
  if (n < kMessageLinePad) {
    std::memset(line + n, ' ', kMessageLinePad - n);
    n = kMessageLinePad;
  }
  FillBlock(st.host_block, 'M', std::string_view(line, n));
  SendBlock(st.host_window, st.host_block);
}

}  // namespace

void Msg_Line(std::string_view text) {
  const HostCall call(DeferredCall::Kind::kLine, 0, 0, text);
  if (call.deferred()) return;
  if (Err_Flag()) return;  // a failed call sends no further lines
  HostMessageState& st = St();
  if (!st.host_window || !st.host_block_live) return;
  // The first line after Msg_Clear_Status sends the collected status as an "S" block, then a blank
  // line, then its own text. Clearing the flag makes later lines go out alone.
  if (st.status_pending) {
    FillBlock(st.host_block, 'S', std::string_view(st.status, kStatusLineWidth - 1));
    SendBlock(st.host_window, st.host_block);
    st.status_pending = false;
    SendMessageLine(st, "");
  }
  SendMessageLine(st, text);
}

void Msg_Blank_Lines(int16_t n) {
  for (int16_t i = 0; i < n; ++i) Msg_Line("");
}

void Msg_Send_Report(std::string_view text) {
  const HostCall call(DeferredCall::Kind::kReport, 0, 0, text);
  if (call.deferred()) return;
  if (Err_Flag()) return;
  char buf[kHostBlockSize];
  const size_t n = std::min(text.size(), kHostBlockSize - 2);
  // Copied to get an ending NUL, which a string_view need not have and Msg_Send_Code relies on.
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  Msg_Send_Code('R', buf);
}

void Msg_Clear_Status() {
  const HostCall call(DeferredCall::Kind::kClearStatus, 0, 0, {});
  if (call.deferred()) return;
  HostMessageState& st = St();
  // Only marks the status as due; Msg_Line sends it. Screen text therefore has to be put after
  // this call and before the next line.
  st.status_pending = true;
  std::memset(st.status, ' ', sizeof st.status);
}

void Msg_Put_Screen_Text(std::string_view text, int16_t column) {
  const HostCall call(DeferredCall::Kind::kScreenText, 0, column, text);
  if (call.deferred()) return;
  HostMessageState& st = St();
  std::string_view t = text;
  char marked[kHostBlockSize];
  // Column 0 puts the byte 1 in the first column and the text behind it: "AB" fills columns 1 to 3
  // with 1, "A", "B". Other columns count from 1, and negative ones are ignored.
  if (column == 0) {
    marked[0] = '\x01';
    const size_t n = std::min(text.size(), sizeof marked - 1);
    std::memcpy(marked + 1, text.data(), n);
    t = std::string_view(marked, n + 1);
    column = 1;
  }
  if (column < 1) return;
  for (size_t i = 0; i < t.size(); ++i) {
    const size_t pos = static_cast<size_t>(column) - 1 + i;
    if (pos >= kStatusLineWidth) break;
    st.status[pos] = t[i];
  }
}

int32_t Msg_Tick() { return Clock_Dos_Ticks(); }

void Msg_Send_Busy() {
  // Busy calls are deferred like the others but never go into the running log, as no HostCall is
  // made.
  if (DeferredCallSink* sink = Deferred_Call_Sink()) {
    sink->Defer({DeferredCall::Kind::kBusy, 0, 0, {}});
    return;
  }
  HostMessageState& st = St();
  if (!st.progress_window || !st.find_block_live) return;
  const int32_t now = Msg_Tick() * 55;
  // The absolute difference lets a ping through when the clock has jumped back, where a plain one
  // would hold pings off until it caught up. It is taken in 64 bits so that it cannot overflow.
  if (std::abs(static_cast<int64_t>(now) - st.last_ping_ms) <= kBusyPingGapMs) return;
  FillBlock(st.find_block, 'B', "");
  SendBlock(st.progress_window, st.find_block);
  // Read again after the send: the caller's handling time does not count.
  st.last_ping_ms = Msg_Tick() * 55;
}

void Msg_Nop() {}

HostCallLog::HostCallLog(size_t max_bytes) : max_bytes_(max_bytes) { St().log = this; }

HostCallLog::~HostCallLog() { Stop(); }

void HostCallLog::Stop() {
  // A newer log may have taken the place; then it is left running. The calls gathered so far stay
  // for Make_Again.
  if (St().log == this) St().log = nullptr;
}

void HostCallLog::Add(DeferredCall call) {
  if (!whole_) return;
  bytes_ += call.text.size() + sizeof call;
  // Past the limit the whole log is given up for good, so that a cut-off record is never made
  // again. The swap frees the memory, which clear() need not do.
  if (bytes_ > max_bytes_) {
    whole_ = false;
    std::vector<DeferredCall>().swap(calls_);
    return;
  }
  calls_.push_back(std::move(call));
}

// Stop the log first: a call made again while it runs would be added to the list this loop walks.
// skip must not be nil.
void HostCallLog::Make_Again(bool (*skip)(const DeferredCall&)) const {
  for (const DeferredCall& c : calls_)
    if (!skip(c)) Deferred_Call_Make(c);
}

// Goes through the public calls, so on a thread that has a sink the call is only deferred once
// more.
void Deferred_Call_Make(const DeferredCall& c) {
  using K = DeferredCall::Kind;
  switch (c.kind) {
    case K::kLine: Msg_Line(c.text); break;
    case K::kReport: Msg_Send_Report(c.text); break;
    case K::kSendCode: Msg_Send_To_Host(c.host_kind, c.text.c_str()); break;
    case K::kSendData: Msg_Send_Data(c.host_kind, c.text.data(), c.text.size()); break;
    case K::kClearStatus: Msg_Clear_Status(); break;
    case K::kScreenText: Msg_Put_Screen_Text(c.text, c.number); break;
    case K::kBusy: Msg_Send_Busy(); break;
    case K::kError: Err_Report(c.number, c.text); break;
  }
}

}  // namespace kelm
