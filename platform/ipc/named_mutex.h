// Named mutexes between processes of one user, as Windows' named mutex
// objects behave for a single-instance guard or an "indexing" lock.
//
// Each name has one lock file in the runtime folder. The mutex exists while
// some process has it open (holds a shared lock on the file's first byte) and
// is held by the process that holds the exclusive lock on the second byte.
// Locks are per open (OFD locks), so the kernel drops them when a process
// ends: an ended holder never leaves the mutex taken.
//
// Differences from Windows that callers rely on: taking never waits, and a
// second attempt while this process holds the mutex (through the same or
// another object) is refused rather than counted. Names are case-sensitive;
// a "Local\" or "Global\" prefix is ignored.
//
// Objects are not inherited: in a child made by fork() every open NamedMutex
// is closed (the parent keeps its locks).
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat {

class NamedMutex {
 public:
  NamedMutex();
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex, creating it when no process has it open. *existed
  // (optional) tells whether another open already existed. False when the
  // runtime folder or the lock file cannot be used, or the object is open.
  bool Create(std::string_view name, bool* existed = nullptr);
  // Opens an existing mutex only: false when no process has it open.
  bool Open(std::string_view name);
  // Takes the mutex without waiting. False when another process holds it,
  // when this process holds it already, or when the object is not open.
  bool TryAcquire();
  // Releases the mutex when this object holds it; false otherwise.
  bool Release();
  // Releases and closes; the mutex stops existing when no open remains.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  bool IsHeld() const { return held_; }
  const std::string& name() const { return name_; }

  // Called in a forked child for every open object.
  void ForgetAfterFork();

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string name_;
};

// Whether some process has the mutex open.
bool NamedMutexExists(std::string_view name);

// The lock file that stands for a name (in the runtime folder): characters
// other than letters, digits, "-", "_" and "." are written as "%XX"; a long
// name is cut and completed with a hash of the whole name.
std::string NamedMutexFile(std::string_view name);

}  // namespace kelm::plat
