// Small helpers of the programs' tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>

namespace kelm::test {

// Runs fn in a forked child; true when it returned true there.
inline bool InChild(const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Processes Qt events until cond holds; gives up after a limit generous
// enough for a loaded machine (a bound against hangs, not a timing check).
inline bool WaitFor(const std::function<bool()>& cond, int limit_ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return cond();
}

// KELM.CFG of an index of the text files below a native folder.
inline std::string TextIndexConfig(const std::string& docs, const std::string& name = "test") {
  std::string win = "C:" + docs;
  for (char& c : win)
    if (c == '/') c = '\\';
  return "Version 6\r\nNAME " + name + "\r\nFORMATS ASCII\r\nUNDER C\r\nAUTO " + win + "\\**\\*.*\r\n";
}

}  // namespace kelm::test
