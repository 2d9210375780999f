// Test helper: runs a body in a forked child that keeps what it opened until
// the test lets it go. The child opens its own files: descriptors inherited
// through fork() would share the parent's locks.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kelm::plat::testing {

class HoldingChild {
 public:
  explicit HoldingChild(const std::function<int()>& body) {
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      int r = body();
      (void)!write(ready[1], &r, sizeof r);
      char c;
      (void)!read(stop[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    stop_fd_ = stop[1];
    if (pid_ > 0 && read(ready[0], &result_, sizeof result_) != sizeof result_) result_ = -2;
    close(ready[0]);
  }
  ~HoldingChild() { Stop(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // The body's result as the child reported it (-1: no child, -2: it died).
  int result() const { return result_; }

  // Lets the child exit (closing what it held) and waits for it.
  void Stop() {
    if (stop_fd_ >= 0) close(stop_fd_);
    stop_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  int result_ = -1;
};

// Runs a body in a forked child and returns its result (exit status).
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() & 0xFF);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kelm::plat::testing
