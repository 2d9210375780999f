// Runs the window layer's queued messages of the main thread from the Qt
// event loop: a notifier on the queue's eventfd dispatches them as they come.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelm {

class MessagePump : public QObject {
 public:
  // Call on the thread whose messages it runs (the main thread).
  explicit MessagePump(QObject* parent = nullptr);
  // Runs what is queued now (also without an event loop).
  static int Dispatch();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

// The pump of the main thread, made on first use.
void EnsureMessagePump();

}  // namespace kelm
