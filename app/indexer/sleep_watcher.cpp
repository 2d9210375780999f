/*
 * Turns logind's sleep signal into one of two callbacks; the constructor subscribes the slot, and
 * the signal's flag picks the callback.
 */
#include "app/indexer/sleep_watcher.h"

#include <QDBusConnection>

namespace kelm {

SleepWatcher::SleepWatcher(std::function<void()> on_suspend, std::function<void()> on_resume, QObject* parent)
    : QObject(parent), on_suspend_(std::move(on_suspend)), on_resume_(std::move(on_resume)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    connected_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void SleepWatcher::PrepareForSleep(bool sleeping) {
  if (sleeping) {
    // Calling an empty std::function would throw, so either callback may be left out.
    if (on_suspend_) on_suspend_();
  } else if (on_resume_) {
    on_resume_();
  }
}

}  // namespace kelm
