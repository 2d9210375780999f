// Tries work that an old C parser does on outside input in a helper process
// first: a crash or a stall there costs the item being tried, not the
// program. The helper runs setup once, then visits the items in order and
// reports the start and end of each through a pipe; when it dies or stalls,
// the item it was in is marked bad and a new helper goes on after it.
//
// The helper is the program kelm-trial beside this library, started afresh
// (posix_spawn): it shares no lock with this process, whose other threads may
// hold any of theirs (a table's mutex, the allocator's) at the moment it
// starts. The program knows each kind of work by its name (TrialWork::kind)
// and is given its arguments. Where it cannot be found or started (a host
// that installed the libraries without it) the helper is a fork of this
// process running the work's own functions, as it was before the program
// existed: that works while no other thread holds a lock the work takes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kelm::plat::mapi {

struct TrialResult {
  bool setup_ok = false;       // setup returned true in the helper (and did not crash)
  std::set<uint64_t> bad;      // items whose visit crashed or stalled
};

// One kind of work, both as the helper program is told it and as it is done.
struct TrialWork {
  std::string kind;               // the helper program's name for it
  std::vector<std::string> args;  // what it works on (a file's path ...)
  std::function<bool()> setup;    // false: nothing can be read
  std::function<void(uint64_t)> visit;
  // A lock the work takes, held while a helper is forked so that the
  // helper finds what it guards whole (null: none).
  std::recursive_mutex* fork_lock = nullptr;
};

// stall_ms: the longest wait for the helper's next report.
TrialResult TrialInHelper(const TrialWork& work, const std::vector<uint64_t>& items, int stall_ms);

// The same with the helper program named: "" or one that cannot be started
// tries the work in forked helpers (tests run stand-ins this way).
TrialResult TrialInProgram(const std::string& program, const TrialWork& work, const std::vector<uint64_t>& items,
                           int stall_ms);

// The helper program kelm-trial beside this library.
std::string TrialProgram();

// The helper program's body: argv is the program, the first item to visit,
// the kind and its arguments; the items come on descriptor kTrialItemsFd and
// the reports go to kTrialReportFd. make_work gives the work of a kind (false
// for a kind it does not know). Ends the process.
constexpr int kTrialReportFd = 3;
constexpr int kTrialItemsFd = 4;
using TrialWorkMaker = bool (*)(const std::string& kind, const std::vector<std::string>& args, TrialWork* work);
[[noreturn]] void TrialHelperMain(int argc, char** argv, TrialWorkMaker make_work);

}  // namespace kelm::plat::mapi
