#include "platform/mapi/helper_trial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win/module_loader.h"

extern char** environ;

namespace kelm::plat::mapi {

namespace {

constexpr uint64_t kSetupDone = ~uint64_t{0};
constexpr uint64_t kAllDone = ~uint64_t{0} - 1;
constexpr uint64_t kStarted = ~uint64_t{0} - 2;   // the program runs (before it reads anything)
constexpr uint64_t kEndFlag = uint64_t{1} << 62;  // index | flag: that visit ended
constexpr int kMaxHelpers = 64;  // after this many failures the rest counts as bad

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Report(int fd, uint64_t v) { return WriteAll(fd, &v, sizeof v); }

// A helper's reports as they come: read as many at a time as are there, so
// that a helper that runs ahead of this thread costs it one wake for many.
class ReportReader {
 public:
  explicit ReportReader(int fd) : fd_(fd) {}
  // 1: a value; 0: the helper is gone; -1: it stalled.
  int Next(int stall_ms, uint64_t* v) {
    while (end_ - at_ < sizeof *v) {
      if (at_ > 0) {
        std::memmove(buf_, buf_ + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
      }
      pollfd pfd{fd_, POLLIN, 0};
      const int r = poll(&pfd, 1, stall_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return -1;
      const ssize_t n = read(fd_, buf_ + end_, sizeof buf_ - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      end_ += static_cast<size_t>(n);
    }
    std::memcpy(v, buf_ + at_, sizeof *v);
    at_ += sizeof *v;
    return 1;
  }

 private:
  int fd_;
  char buf_[4096];
  size_t at_ = 0, end_ = 0;
};

// The helper's side, in the program and in a forked helper alike: its exit status.
int Serve(const TrialWork& work, const std::vector<uint64_t>& items, size_t start, int fd) {
  if (!work.setup()) return 1;
  Report(fd, kSetupDone);
  for (size_t i = start; i < items.size(); ++i) {
    Report(fd, i);
    work.visit(items[i]);
    Report(fd, i | kEndFlag);
  }
  Report(fd, kAllDone);
  return 0;
}

// A descriptor above the ones the program is given, so that placing those in
// the child overwrites none that is still to be placed (-1 on failure).
int AboveFixedFds(int fd) {
  if (fd < 0 || fd > kTrialItemsFd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kTrialItemsFd + 1);
  close(fd);
  return moved;
}

// The items as the program reads them: one file for every helper of a trial.
int ItemsFile(const std::vector<uint64_t>& items) {
  const int fd = AboveFixedFds(memfd_create("kelm-trial items", MFD_CLOEXEC));
  if (fd >= 0 && !WriteAll(fd, items.data(), items.size() * sizeof items[0])) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadItems(int fd, std::vector<uint64_t>* items) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size % sizeof(uint64_t) != 0) return false;
  items->resize(static_cast<size_t>(st.st_size) / sizeof(uint64_t));
  char* p = reinterpret_cast<char*>(items->data());
  size_t got = 0;
  while (got < static_cast<size_t>(st.st_size)) {
    const ssize_t n = pread(fd, p + got, static_cast<size_t>(st.st_size) - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct Helper {
  pid_t pid = -1;
  int reports = -1;  // the read end of its pipe
};

// Starts the program on items[start...]. Nothing of this process runs in the
// child between fork and exec, so no lock held here reaches it.
Helper Spawn(const std::string& program, const TrialWork& work, int items_fd, size_t start) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const int report = AboveFixedFds(fds[1]);
  std::vector<std::string> args = {program, std::to_string(start), work.kind};
  args.insert(args.end(), work.args.begin(), work.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, report, kTrialReportFd);
  posix_spawn_file_actions_adddup2(&actions, items_fd, kTrialItemsFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Whatever this thread blocks or this process ignores: the helper is to
  // die of its faults, and of a write to a parent that is gone.
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const bool started = report >= 0 &&
                       posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (report >= 0) close(report);
  if (!started) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// A fork of this process on items[start...], for where the program cannot
// be started: another thread's lock held at the fork stays held in it.
Helper Fork(const TrialWork& work, const std::vector<uint64_t>& items, size_t start) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  std::unique_lock<std::recursive_mutex> held;
  if (work.fork_lock) held = std::unique_lock<std::recursive_mutex>(*work.fork_lock);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGPIPE, SIG_DFL);
    _exit(Serve(work, items, start, fds[1]));
  }
  if (held) held.unlock();
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// What a helper reported before it ended, stalled or finished.
struct Reports {
  bool started = false, setup_done = false, finished = false;
  bool in_visit = false, any_visit = false;
  size_t current = 0;
};

Reports Watch(const Helper& h, size_t start, int stall_ms) {
  Reports seen;
  seen.current = start;
  ReportReader reports(h.reports);
  for (;;) {
    uint64_t v = 0;
    if (reports.Next(stall_ms, &v) <= 0) break;
    if (v == kStarted) {
      seen.started = true;
    } else if (v == kSetupDone) {
      seen.setup_done = true;
    } else if (v == kAllDone) {
      seen.finished = true;
      break;
    } else if (v & kEndFlag) {
      seen.in_visit = false;
    } else {
      seen.in_visit = seen.any_visit = true;
      seen.current = static_cast<size_t>(v);
    }
  }
  kill(h.pid, SIGKILL);
  int status = 0;
  while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(h.reports);
  return seen;
}

}  // namespace

std::string TrialProgram() {
  const std::string folder = GetPlatformFolder();
  return folder.empty() ? std::string() : folder + "/kelm-trial";
}

TrialResult TrialInHelper(const TrialWork& work, const std::vector<uint64_t>& items, int stall_ms) {
  return TrialInProgram(TrialProgram(), work, items, stall_ms);
}

TrialResult TrialInProgram(const std::string& program, const TrialWork& work, const std::vector<uint64_t>& items,
                           int stall_ms) {
  TrialResult result;
  const int items_fd = program.empty() ? -1 : ItemsFile(items);
  bool spawn = items_fd >= 0;
  size_t start = 0;
  for (int helpers = 0;;) {
    if (helpers == kMaxHelpers) {
      for (size_t i = start; i < items.size(); ++i) result.bad.insert(items[i]);
      break;
    }
    const Helper h = spawn ? Spawn(program, work, items_fd, start) : Fork(work, items, start);
    if (h.pid < 0 && spawn) {
      spawn = false;
      continue;
    }
    if (h.pid < 0) break;
    const Reports seen = Watch(h, start, stall_ms);
    if (spawn && !seen.started) {
      // The program is there but does not run here (a library of its own
      // missing ...): this helper and the rest are forks.
      spawn = false;
      continue;
    }
    ++helpers;
    if (!seen.setup_done) break;  // setup failed or crashed: nothing can be read
    result.setup_ok = true;
    if (seen.finished) break;
    // The item it was in is bad; a helper that died between two visits
    // goes on after the last one (and blames the next, so that each helper
    // gets further than the one before).
    size_t current = seen.current;
    if (!seen.in_visit && seen.any_visit) ++current;
    if (current >= items.size()) break;
    result.bad.insert(items[current]);
    start = current + 1;
  }
  if (items_fd >= 0) close(items_fd);
  return result;
}

void TrialHelperMain(int argc, char** argv, TrialWorkMaker make_work) {
  // Killed with the thread that started it, which waits for it: a helper is
  // never left behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Descriptors of this process's parent that were not meant for it (another
  // helper's pipe would not see its end while this one holds it).
  close_range(kTrialItemsFd + 1, ~0U, 0);
  if (!Report(kTrialReportFd, kStarted) || argc < 3) _exit(2);
  char* end = nullptr;
  errno = 0;
  const unsigned long long start = strtoull(argv[1], &end, 10);
  std::vector<uint64_t> items;
  if (errno != 0 || end == argv[1] || *end != '\0' || !ReadItems(kTrialItemsFd, &items) || start > items.size())
    _exit(2);
  close(kTrialItemsFd);
  TrialWork work;
  if (!make_work(argv[2], std::vector<std::string>(argv + 3, argv + argc), &work)) _exit(2);
  // _exit, as a forked helper ends: the work's objects are left to the end
  // of the process.
  _exit(Serve(work, items, static_cast<size_t>(start), kTrialReportFd));
}

}  // namespace kelm::plat::mapi
