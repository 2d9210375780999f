// Host messages and busy pings.
//
// The engine reports to its caller through window messages sent
// synchronously: message, status and report lines (and the stages of an
// update run) go to the host window given to Init_Instance; busy pings go to
// the progress window of a long call. Each message carries the address of a
// 256-byte block (THostMessage) as both parameters: byte 0 the kind, then the
// text ended by a NUL; bytes after the NUL are left from earlier messages.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/deferred_calls.h"
#include "platform/win/win_types.h"

namespace kelm {

constexpr size_t kHostBlockSize = 256;
constexpr int16_t kDefaultHostMessage = 256;
constexpr size_t kStatusLineWidth = 128;
constexpr size_t kMessageLinePad = 200;
constexpr int32_t kBusyPingGapMs = 100;

// Per-instance state. The blocks live inside the state, so they exist exactly
// as long as the instance and need no release of their own.
struct HostMessageState {
  plat::HWND host_window = 0;
  bool host_block_live = false;  // from Init_Instance to Close_Instance
  char host_block[kHostBlockSize] = {};
  uint16_t message_number = kDefaultHostMessage;
  bool status_pending = false;
  char status[kStatusLineWidth];
  plat::HWND progress_window = 0;
  bool find_block_live = false;  // from the start of a find to Close_Find
  char find_block[kHostBlockSize] = {};
  int32_t last_ping_ms = 0;
  class HostCallLog* log = nullptr;  // see HostCallLog
  bool logging = false;              // inside a call the log holds already
  HostMessageState();
};

// While one lives, a copy of each host call the caller's thread makes (lines,
// reports, codes and data, the status line's changes; not busy pings) is kept,
// to be made again in order: a rebuild that takes over the scan its update
// made sends what that scan sent. Past max_bytes of text it keeps nothing.
class HostCallLog {
 public:
  explicit HostCallLog(size_t max_bytes);
  ~HostCallLog();
  HostCallLog(const HostCallLog&) = delete;
  HostCallLog& operator=(const HostCallLog&) = delete;
  void Add(DeferredCall call);
  // Keeps nothing more.
  void Stop();
  // Whether it holds every call made while it was kept.
  bool Whole() const { return whole_; }
  // Makes the calls again but those `skip` names.
  void Make_Again(bool (*skip)(const DeferredCall&)) const;

 private:
  std::vector<DeferredCall> calls_;
  size_t bytes_ = 0, max_bytes_;
  bool whole_ = true;
};

// Instance start and close (the host window and its block).
void Msg_Open_Host(plat::HWND host_window);
void Msg_Close_Host();
plat::HWND Msg_Host_Window();

// KELM_Multiplex code 4: the low 16 bits are the message number.
void Msg_Set_Message_Number(int32_t number);
uint16_t Msg_Message_Number();

// The progress window of the running long call (0: none). Prefer the scoped
// form, which clears it when the call ends on any path.
void Msg_Set_Progress_Window(plat::HWND window);
plat::HWND Msg_Progress_Window();
class ScopedProgressWindow {
 public:
  explicit ScopedProgressWindow(plat::HWND window) { Msg_Set_Progress_Window(window); }
  ~ScopedProgressWindow() { Msg_Set_Progress_Window(0); }
  ScopedProgressWindow(const ScopedProgressWindow&) = delete;
  ScopedProgressWindow& operator=(const ScopedProgressWindow&) = delete;
};

// The block of the running find (the saved-query term lines and busy pings
// use it): made when a find starts, dropped when it closes.
void Msg_Open_Find_Block();
void Msg_Close_Find_Block();
char* Msg_Find_Block();  // nullptr when there is none
// Sends the find block to the progress window (term lines of a find); sets
// the time of the last ping.
void Msg_Send_Find_Block();

void Msg_Line(std::string_view text);
void Msg_Blank_Lines(int16_t n);
void Msg_Send_Report(std::string_view text);
// Kind and up to 255 bytes of text (up to its NUL) to the host window.
intptr_t Msg_Send_Code(char kind, const char* text);
intptr_t Msg_Send_To_Host(char kind, const char* text);
// Kind and a data area of up to 255 bytes sent as they are (the stage
// messages of an update run carry binary counters, zeros included).
intptr_t Msg_Send_Data(char kind, const void* data, size_t size);
void Msg_Clear_Status();
void Msg_Put_Screen_Text(std::string_view text, int16_t column);
void Msg_Send_Busy();
int32_t Msg_Tick();  // the 55 ms clock
void Msg_Nop();

// Console stubs of the administration commands.
inline bool Scr_Key_Pressed() { return false; }
inline void Scr_Read_Key() {}
inline void Scr_Begin_Output() {}
inline void Scr_Scroll_Window() {}

// Makes a call a worker recorded (deferred_calls.h) on the calling thread
// (the caller's).
void Deferred_Call_Make(const DeferredCall& call);

}  // namespace kelm
