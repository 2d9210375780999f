#include "platform/ipc/named_mutex.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/runtime_dir.h"

namespace kelm::plat {

namespace {

// Lock file of a mutex: no data, three one-byte lock ranges.
constexpr off_t kOpenByte = 0;   // shared: one per open of the mutex
constexpr off_t kOwnerByte = 1;  // exclusive: the holder
constexpr off_t kGuardByte = 2;  // exclusive, for a moment: makes "test, then
                                 // join" one step for Create and Open

// Longest encoded name kept whole; longer ones are cut and hashed.
constexpr size_t kMaxEncodedName = 160;

bool SetLock(int fd, short type, off_t at) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another open holds a lock that conflicts with one of this type.
bool Conflicts(int fd, short type, off_t at) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// The guard is held for a few system calls; one that stays taken for seconds
// belongs to a stopped process, and the caller fails instead of hanging.
bool TakeGuard(int fd) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (SetLock(fd, F_WRLCK, kGuardByte)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    struct timespec ts = {0, 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void DropGuard(int fd) { SetLock(fd, F_UNLCK, kGuardByte); }

std::string_view StripNamespace(std::string_view name) {
  for (std::string_view prefix : {"Local\\", "Global\\"})
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  return name;
}

// Open objects, so that a forked child can close its copies.
// Never destroyed: objects with static lifetime may close after exit begins.
std::mutex& g_open_mu = *new std::mutex;
std::set<NamedMutex*>& OpenObjects() {
  static auto* objects = new std::set<NamedMutex*>;
  return *objects;
}

void AtForkPrepare() { g_open_mu.lock(); }
void AtForkParent() { g_open_mu.unlock(); }
void AtForkChild() {
  for (NamedMutex* m : OpenObjects()) m->ForgetAfterFork();
  OpenObjects().clear();
  g_open_mu.unlock();
}

void Track(NamedMutex* m, bool on) {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild); });
  std::lock_guard<std::mutex> lock(g_open_mu);
  if (on)
    OpenObjects().insert(m);
  else
    OpenObjects().erase(m);
}

// Opens the lock file; create makes it when missing. -1 when it cannot be
// used (also when the name is a link or not a plain file).
int OpenLockFile(std::string_view name, bool create) {
  std::string path = NamedMutexFile(name);
  if (path.empty()) return -1;
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string NamedMutexFile(std::string_view name) {
  name = StripNamespace(name);
  if (name.empty()) return {};
  std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  std::string enc = EncodeRuntimeName(name);
  if (enc.size() > kMaxEncodedName) {
    // "~" never appears in an encoded name, so a cut name cannot equal a whole one.
    uint64_t h = 14695981039346656037ull;  // FNV-1a of the whole name
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char tail[24];
    snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    enc = enc.substr(0, kMaxEncodedName) + tail;
  }
  return dir + "/mutex-" + enc + ".lock";
}

NamedMutex::NamedMutex() = default;

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Create(std::string_view name, bool* existed) {
  if (existed) *existed = false;
  if (fd_ >= 0) return false;
  int fd = OpenLockFile(name, /*create=*/true);
  if (fd < 0) return false;
  if (!TakeGuard(fd)) {
    close(fd);
    return false;
  }
  bool others = Conflicts(fd, F_WRLCK, kOpenByte);
  bool ok = SetLock(fd, F_RDLCK, kOpenByte);
  DropGuard(fd);
  if (!ok) {
    close(fd);
    return false;
  }
  if (existed) *existed = others;
  fd_ = fd;
  name_ = std::string(name);
  Track(this, true);
  return true;
}

bool NamedMutex::Open(std::string_view name) {
  if (fd_ >= 0) return false;
  int fd = OpenLockFile(name, /*create=*/false);
  if (fd < 0) return false;
  if (!TakeGuard(fd)) {
    close(fd);
    return false;
  }
  // A lock file left by opens that have all closed is no mutex.
  bool ok = Conflicts(fd, F_WRLCK, kOpenByte) && SetLock(fd, F_RDLCK, kOpenByte);
  DropGuard(fd);
  if (!ok) {
    close(fd);
    return false;
  }
  fd_ = fd;
  name_ = std::string(name);
  Track(this, true);
  return true;
}

bool NamedMutex::TryAcquire() {
  if (fd_ < 0 || held_) return false;
  // Another object of this process holding it is another open file
  // description, so its lock conflicts like another process's.
  if (!SetLock(fd_, F_WRLCK, kOwnerByte)) return false;
  held_ = true;
  return true;
}

bool NamedMutex::Release() {
  if (fd_ < 0 || !held_) return false;
  SetLock(fd_, F_UNLCK, kOwnerByte);
  held_ = false;
  return true;
}

void NamedMutex::Close() {
  if (fd_ < 0) return;
  Track(this, false);
  close(fd_);  // drops every lock of this open
  fd_ = -1;
  held_ = false;
  name_.clear();
}

void NamedMutex::ForgetAfterFork() {
  // The parent's open stays; only the child's reference to it goes.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = false;
  name_.clear();
}

bool NamedMutexExists(std::string_view name) {
  int fd = OpenLockFile(name, /*create=*/false);
  if (fd < 0) return false;
  bool exists = Conflicts(fd, F_WRLCK, kOpenByte);
  close(fd);
  return exists;
}

}  // namespace kelm::plat
