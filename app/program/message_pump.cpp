/*
 * Runs Dispatch from the Qt event loop, woken by the queue's descriptor or else by a 50 ms timer,
 * with EnsureMessagePump sharing one pump among its callers.
 */
#include "app/program/message_pump.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/win/message_queue.h"

namespace kelm {

MessagePump::MessagePump(QObject* parent) : QObject(parent) {
  const int fd = plat::QueueEventFd();
  if (fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] { Dispatch(); });
  } else {
    // Without a descriptor the queue is polled.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [] { Dispatch(); });
    timer->start(50);
  }
}

int MessagePump::Dispatch() { return plat::DispatchMessages(); }

void EnsureMessagePump() {
  static MessagePump* pump = nullptr;
  // The application object becomes the parent and deletes the pump with itself.
  if (!pump) pump = new MessagePump(QCoreApplication::instance());
}

}  // namespace kelm
