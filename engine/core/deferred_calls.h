// Calls a worker thread may not make itself. A thread that reads documents
// apart from the engine's caller must not reach the host (messages, pings) or
// the caller's error state: with a sink installed, those calls are recorded
// in order instead, and the caller's thread makes them at the document's turn,
// where reading on its own thread would have made them (Deferred_Call_Make,
// host_messages.h).
#pragma once

#include <cstdint>
#include <string>

namespace kelm {

struct DeferredCall {
  enum class Kind : uint8_t { kLine, kReport, kSendCode, kSendData, kClearStatus, kScreenText, kBusy, kError };
  Kind kind = Kind::kLine;
  char host_kind = 0;  // kSendCode, kSendData
  int16_t number = 0;  // the error code (kError), the column (kScreenText)
  std::string text;    // the line, the data, the error's detail
};

class DeferredCallSink {
 public:
  virtual ~DeferredCallSink() = default;
  virtual void Defer(DeferredCall call) = 0;
};

// The calling thread's sink; nullptr on the caller's thread.
DeferredCallSink* Deferred_Call_Sink();

// Installs a sink on the calling thread for the scope's life.
class DeferredCallScope {
 public:
  explicit DeferredCallScope(DeferredCallSink* sink);
  ~DeferredCallScope();
  DeferredCallScope(const DeferredCallScope&) = delete;
  DeferredCallScope& operator=(const DeferredCallScope&) = delete;

 private:
  DeferredCallSink* previous_;
};

}  // namespace kelm
