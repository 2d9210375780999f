// System suspend and resume, as the login manager announces them on the
// system bus (logind's PrepareForSleep: true before sleeping, false after
// waking). Without a system bus nothing is announced.
#pragma once

#include <QObject>
#include <functional>

namespace kelm {

class SleepWatcher : public QObject {
  Q_OBJECT
 public:
  SleepWatcher(std::function<void()> on_suspend, std::function<void()> on_resume, QObject* parent = nullptr);
  bool connected() const { return connected_; }

 public slots:
  void PrepareForSleep(bool sleeping);

 private:
  std::function<void()> on_suspend_, on_resume_;
  bool connected_ = false;
};

}  // namespace kelm
