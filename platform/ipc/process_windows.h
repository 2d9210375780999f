// Windows that other processes of the same user address: the search
// program's main window and the indexer's window post and send messages to
// each other as Windows programs do with FindWindow and PostMessage.
//
// A published window listens on an abstract Unix socket and has an entry
// file in the runtime folder ("windows/"), named for its program, window
// class and process, that holds the socket's name and the window's caption.
// Entries of ended processes are ignored and removed by the next lookup.
//
// Both ends check the other's credentials (SO_PEERCRED): only processes of
// the same user talk. A window accepts only the message numbers it lists;
// others are refused. Parameters cross as values (never as addresses).
// Message records (little-endian, 32 bytes):
//   0  uint32 magic "KQWM"    4  uint32 delivery (1 post, 2 send)
//   8  int64 message         16  int64 wparam      24  int64 lparam
// The answer (12 bytes): 0 uint32 status (0 delivered, 1 refused, 2 failed),
//   4 int64 result (of a send).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win_types.h"

namespace kelm::plat {

constexpr uint32_t kWindowMessageMagic = 0x4D57514B;  // "KQWM"
constexpr size_t kWindowMessageSize = 32;
constexpr size_t kWindowAnswerSize = 12;
constexpr uint32_t kDeliverPost = 1;
constexpr uint32_t kDeliverSend = 2;
constexpr uint32_t kAnswerDelivered = 0;
constexpr uint32_t kAnswerRefused = 1;
constexpr uint32_t kAnswerFailed = 2;

// A window of another process (or of this one) found by its entry.
struct RemoteWindow {
  int pid = 0;
  std::string program;       // upper case, as published ("KELMEMAIL.EXE")
  std::string window_class;  // as published
  std::string caption;
  std::string socket_name;   // abstract name, without the leading NUL
  std::string entry_file;
};

// Program names compare without regard to case and without ".EXE":
// "KELMEMAIL.EXE" names the program file KELMemail.
std::string CanonicalProgramName(std::string_view program);

// Makes a local window reachable from other processes until withdrawn or
// destroyed. Messages arrive on the window's owner thread through the
// window layer: posts as PostMessage, sends as SendMessage (the sender waits).
class WindowPublisher {
 public:
  WindowPublisher();
  ~WindowPublisher();
  WindowPublisher(const WindowPublisher&) = delete;
  WindowPublisher& operator=(const WindowPublisher&) = delete;

  // False when the runtime folder or the socket cannot be had, or the
  // object already publishes a window. The window's owner thread destroys
  // the window before it withdraws it: a send in flight then ends at once
  // with 0 rather than waiting for that thread.
  bool Publish(HWND hwnd, std::string_view program, std::string_view window_class,
               std::string_view caption, std::vector<MSGID> accepted);
  void Withdraw();
  bool IsPublished() const;
  // The longest time a send waits for the window's thread (default 30 s).
  void SetSendLimit(unsigned ms);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Published windows of a program (empty: every program) whose class equals
// window_class without regard to case (empty: every class), by process id
// and, within a process, in the order they were published.
// Entries whose process ended are removed.
std::vector<RemoteWindow> FindRemoteWindows(std::string_view program, std::string_view window_class);

// Queues the message to the window; true when the window took it.
bool PostRemoteMessage(const RemoteWindow& window, MSGID msg, WPARAM wparam, LPARAM lparam);
// Sends the message and waits, at most timeout_ms, for the window's
// procedure to return; false (and *result 0) when refused, failed or late.
bool SendRemoteMessageTimeout(const RemoteWindow& window, MSGID msg, WPARAM wparam, LPARAM lparam,
                              unsigned timeout_ms, LRESULT* result);
// Posts to every window FindRemoteWindows gives; how many took it.
int BroadcastRemoteMessage(std::string_view program, std::string_view window_class, MSGID msg,
                           WPARAM wparam, LPARAM lparam);

// The credentials check of both ends: the peer runs as this process's user.
bool PeerIsSameUser(const struct ucred& peer);

}  // namespace kelm::plat
