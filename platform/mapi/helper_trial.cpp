#include "platform/mapi/helper_trial.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kelm::plat::mapi {

namespace {

constexpr uint64_t kSetupDone = ~uint64_t{0};
constexpr uint64_t kAllDone = ~uint64_t{0} - 1;
constexpr uint64_t kEndFlag = uint64_t{1} << 62;  // index | flag: that visit ended
constexpr int kMaxHelpers = 64;  // after this many failures the rest counts as bad

bool WriteAll(int fd, uint64_t v) {
  const char* p = reinterpret_cast<const char*>(&v);
  size_t left = sizeof v;
  while (left) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// 1: a value; 0: the helper is gone; -1: it stalled.
int ReadOne(int fd, int stall_ms, uint64_t* v) {
  char* p = reinterpret_cast<char*>(v);
  size_t got = 0;
  while (got < sizeof *v) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, stall_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return -1;
    const ssize_t n = read(fd, p + got, sizeof *v - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  return 1;
}

}  // namespace

TrialResult TrialInHelper(const std::vector<uint64_t>& items, const std::function<bool()>& setup,
                          const std::function<void(uint64_t)>& visit, int stall_ms) {
  TrialResult result;
  size_t start = 0;
  for (int helpers = 0;; ++helpers) {
    if (helpers == kMaxHelpers) {
      for (size_t i = start; i < items.size(); ++i) result.bad.insert(items[i]);
      return result;
    }
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return result;
    }
    if (pid == 0) {
      close(fds[0]);
      signal(SIGPIPE, SIG_DFL);
      if (!setup()) _exit(1);
      WriteAll(fds[1], kSetupDone);
      for (size_t i = start; i < items.size(); ++i) {
        if (result.bad.count(items[i])) continue;
        WriteAll(fds[1], i);
        visit(items[i]);
        WriteAll(fds[1], i | kEndFlag);
      }
      WriteAll(fds[1], kAllDone);
      _exit(0);
    }
    close(fds[1]);
    bool setup_seen = false, finished = false;
    bool in_visit = false, any_visit = false;
    size_t current = start;
    for (;;) {
      uint64_t v = 0;
      const int r = ReadOne(fds[0], stall_ms, &v);
      if (r <= 0) break;
      if (v == kSetupDone) {
        setup_seen = true;
      } else if (v == kAllDone) {
        finished = true;
        break;
      } else if (v & kEndFlag) {
        in_visit = false;
      } else {
        in_visit = any_visit = true;
        current = static_cast<size_t>(v);
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (!setup_seen) return result;  // setup failed or crashed: nothing can be read
    result.setup_ok = true;
    if (finished) return result;
    // The item it was in is bad; a helper that died between two visits
    // goes on after the last one (and blames the next, so that each helper
    // gets further than the one before).
    if (!in_visit && any_visit) ++current;
    if (current >= items.size()) return result;
    result.bad.insert(items[current]);
    start = current + 1;
  }
}

}  // namespace kelm::plat::mapi
