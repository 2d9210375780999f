#include "platform/fs/file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/fs/device_sync.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"

namespace kelm::plat {

namespace {

// Reserved bytes of every file, far beyond any data. Each open holds a shared
// lock on the bytes of the access it has and of the access it denies; a new
// open tests the bytes that conflict with it. The guard byte serialises the
// test-and-record step of opens that can take an exclusive lock.
constexpr int64_t kGuardByte = kShareLockBase + 0;
constexpr int64_t kHasReadByte = kShareLockBase + 1;
constexpr int64_t kHasWriteByte = kShareLockBase + 2;
constexpr int64_t kDeniesReadByte = kShareLockBase + 3;
constexpr int64_t kDeniesWriteByte = kShareLockBase + 4;

// A read probe that meets a region lock is brief (one transfer); LockRegion
// gives way to such probes this many times before it reports the conflict.
constexpr int kProbeYields = 2000;

int OfdLock(int fd, int cmd, short type, int64_t start, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  while (fcntl(fd, cmd, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The type of a lock that another open holds over the range and that conflicts
// with `type`, or F_UNLCK when there is none.
short OthersLock(int fd, short type, int64_t start, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  while (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINTR) return F_UNLCK;
  }
  return fl.l_type;
}

bool OthersHold(int fd, int64_t byte) { return OthersLock(fd, F_WRLCK, byte, 1) != F_UNLCK; }

bool WantsRead(FileAccess a) { return a != FileAccess::kWrite; }
bool WantsWrite(FileAccess a) { return a != FileAccess::kRead; }
bool DeniesRead(FileShare s) { return s == FileShare::kDenyRead || s == FileShare::kDenyAll; }
bool DeniesWrite(FileShare s) { return s == FileShare::kDenyWrite || s == FileShare::kDenyAll; }

// Records this open's access and deny bits and tests those of the others.
// Recording first and testing second means that two opens racing without the
// guard cannot both miss each other (at worst both fail).
int CheckShare(int fd, bool fd_writable, const FileOptions& o) {
  bool guarded = fd_writable && OfdLock(fd, F_OFD_SETLKW, F_WRLCK, kGuardByte, 1) == 0;
  int rc = kFsOk;
  bool unsupported = false;
  auto mark = [&](bool on, int64_t byte) {
    if (on && rc == kFsOk && !unsupported) {
      int err = OfdLock(fd, F_OFD_SETLK, F_RDLCK, byte, 1);
      if (err == EAGAIN || err == EACCES)
        rc = kFsSharingViolation;
      else if (err)
        unsupported = true;  // a file system without OFD locks: no emulation there
    }
  };
  mark(WantsRead(o.access), kHasReadByte);
  mark(WantsWrite(o.access), kHasWriteByte);
  mark(DeniesRead(o.share), kDeniesReadByte);
  mark(DeniesWrite(o.share), kDeniesWriteByte);
  if (rc == kFsOk && !unsupported) {
    if ((WantsRead(o.access) && OthersHold(fd, kDeniesReadByte)) ||
        (WantsWrite(o.access) && OthersHold(fd, kDeniesWriteByte)) ||
        (DeniesRead(o.share) && OthersHold(fd, kHasReadByte)) ||
        (DeniesWrite(o.share) && OthersHold(fd, kHasWriteByte)))
      rc = kFsSharingViolation;
  }
  if (guarded) OfdLock(fd, F_OFD_SETLK, F_UNLCK, kGuardByte, 1);
  return rc;
}

int64_t TimespecNs(const struct timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool RangeOk(int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && offset <= kShareLockBase &&
         length <= kShareLockBase - offset;
}

}  // namespace

FileOptions FileOptionsFromMode(int file_mode, FileCreate create) {
  FileOptions o;
  o.create = create;
  switch (file_mode & 0x0F) {
    case 1: o.access = FileAccess::kWrite; break;
    case 2: o.access = FileAccess::kReadWrite; break;
    default: o.access = FileAccess::kRead; break;
  }
  switch ((file_mode >> 4) & 0x0F) {
    case 1: o.share = FileShare::kDenyAll; break;
    case 2: o.share = FileShare::kDenyWrite; break;
    case 3: o.share = FileShare::kDenyRead; break;
    default: o.share = FileShare::kDenyNone; break;
  }
  return o;
}

bool FileInUse(const std::string& native_path) {
  int fd = open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool in_use = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                (OthersHold(fd, kHasReadByte) || OthersHold(fd, kHasWriteByte));
  close(fd);
  return in_use;
}

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    fd_readable_ = other.fd_readable_;
    fd_writable_ = other.fd_writable_;
    pos_ = other.pos_;
    options_ = other.options_;
    native_path_ = std::move(other.native_path_);
    locks_ = std::move(other.locks_);
    other.fd_ = -1;
    other.pos_ = 0;
    other.locks_.clear();
  }
  return *this;
}

int File::Open(std::string_view win_path, const FileOptions& options) {
  bool creates = options.create == FileCreate::kOpenAlways ||
                 options.create == FileCreate::kCreateAlways ||
                 options.create == FileCreate::kCreateNew;
  std::string native;
  int rc = ResolvePath(win_path, creates ? ResolveMode::kCreate : ResolveMode::kExisting, &native);
  if (rc) return rc;
  return OpenNative(native, options);
}

int File::OpenNative(const std::string& native_path, const FileOptions& options) {
  Close();
  if (native_path.empty() || native_path.find('\0') != std::string::npos) return kFsInvalidName;
  struct stat before;
  bool existed = stat(native_path.c_str(), &before) == 0;
  // Windows refuses write access to a read-only file whoever asks (root too).
  if (existed && S_ISREG(before.st_mode) && WantsWrite(options.access) &&
      !(before.st_mode & S_IWUSR))
    return kFsAccessDenied;
  if (existed && options.create == FileCreate::kCreateNew) return kFsFileExists;
  if (existed && S_ISDIR(before.st_mode)) return kFsAccessDenied;

  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // O_NONBLOCK: a FIFO must not hang the open
  switch (options.create) {
    case FileCreate::kOpenExisting:
    case FileCreate::kTruncateExisting: break;
    case FileCreate::kOpenAlways:
    case FileCreate::kCreateAlways: flags |= O_CREAT; break;
    case FileCreate::kCreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  if (options.no_follow) flags |= O_NOFOLLOW;
  // Read and write on the descriptor whenever possible: the share-mode and
  // region locks need both (shared locks need read, exclusive ones write).
  // The access asked for is enforced here, not by the descriptor.
  // A plain reader (deny none, no region locks) keeps a read-only descriptor,
  // so that reading a file never looks like writing it to file watchers; its
  // open is then recorded without the guard, which is still safe.
  bool plain_reader = options.access == FileAccess::kRead &&
                      options.share == FileShare::kDenyNone && !options.region_locks;
  bool readable = true, writable = !plain_reader;
  int fd = open(native_path.c_str(), flags | (plain_reader ? O_RDONLY : O_RDWR), options.mode);
  if (fd < 0 && !plain_reader &&
      (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EPERM) &&
      options.access != FileAccess::kReadWrite) {
    readable = WantsRead(options.access);
    writable = WantsWrite(options.access);
    fd = open(native_path.c_str(), flags | (readable ? O_RDONLY : O_WRONLY), options.mode);
  }
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP && options.no_follow) return kFsAccessDenied;
    if (err == EEXIST) return kFsFileExists;
    if (err == ENOENT && flags & O_CREAT) return kFsPathNotFound;
    return ErrnoToWin(err);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kFsAccessDenied;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  if (readable && !(options.unseen && !writable)) {
    if (int rc = CheckShare(fd, writable, options)) {
      close(fd);
      return rc;
    }
  }
  bool truncate = (options.create == FileCreate::kCreateAlways && existed) ||
                  options.create == FileCreate::kTruncateExisting;
  if (truncate) {
    if (!writable || ftruncate(fd, 0) != 0) {
      int rc = writable ? ErrnoToWin(errno) : kFsAccessDenied;
      close(fd);
      return rc;
    }
  }
  fd_ = fd;
  fd_readable_ = readable;
  fd_writable_ = writable;
  pos_ = 0;
  options_ = options;
  native_path_ = native_path;
  locks_.clear();
  return kFsOk;
}

int File::Close() {
  if (fd_ < 0) return kFsOk;
  int rc = close(fd_) == 0 || errno == EINTR ? kFsOk : ErrnoToWin(errno);
  fd_ = -1;
  pos_ = 0;
  locks_.clear();
  native_path_.clear();
  return rc;
}

int File::Read(void* buf, size_t count, size_t* done) {
  int rc = Transfer(false, pos_, buf, count, done);
  pos_ += static_cast<int64_t>(*done);
  return rc;
}

int File::Write(const void* buf, size_t count, size_t* done) {
  int rc = Transfer(true, pos_, const_cast<void*>(buf), count, done);
  pos_ += static_cast<int64_t>(*done);
  return rc;
}

int File::ReadAt(int64_t pos, void* buf, size_t count, size_t* done) {
  return Transfer(false, pos, buf, count, done);
}

int File::WriteAt(int64_t pos, const void* buf, size_t count, size_t* done) {
  return Transfer(true, pos, const_cast<void*>(buf), count, done);
}

int File::Transfer(bool write, int64_t pos, void* buf, size_t count, size_t* done) {
  *done = 0;
  if (fd_ < 0) return kFsInvalidHandle;
  if (write ? !WantsWrite(options_.access) : !WantsRead(options_.access)) return kFsAccessDenied;
  if (count > static_cast<size_t>(INT64_MAX) || !RangeOk(pos, static_cast<int64_t>(count)))
    return kFsInvalidParameter;
  if (count == 0) return kFsOk;
  std::vector<Range> probes;
  if (options_.region_locks) {
    if (int rc = ProbeLocks(write, pos, static_cast<int64_t>(count), &probes)) return rc;
  }
  int rc = kFsOk;
  char* p = static_cast<char*>(buf);
  while (*done < count) {
    ssize_t n = write ? pwrite(fd_, p + *done, count - *done, pos + static_cast<int64_t>(*done))
                      : pread(fd_, p + *done, count - *done, pos + static_cast<int64_t>(*done));
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = ErrnoToWin(errno);
      break;
    }
    if (n == 0) {
      if (write) rc = kFsDiskFull;
      break;  // end of file
    }
    *done += static_cast<size_t>(n);
  }
  ReleaseProbes(probes);
  return rc;
}

// Takes a non-blocking lock over the parts of the range that this open has not
// locked itself (its own locks must not be replaced or released by the probe):
// a conflict means another open holds a region lock there.
int File::ProbeLocks(bool write, int64_t pos, int64_t length, std::vector<Range>* taken) {
  int64_t at = pos, end = pos + length;
  short type = write ? F_WRLCK : F_RDLCK;
  auto probe = [&](int64_t from, int64_t to) {
    if (to <= from) return kFsOk;
    int err = OfdLock(fd_, F_OFD_SETLK, type, from, to - from);
    if (err == EAGAIN || err == EACCES) return kFsLockViolation;
    if (err) return kFsOk;  // no locks on this file system: nothing to honour
    taken->push_back({from, to - from});
    return kFsOk;
  };
  int rc = kFsOk;
  for (const Range& own : locks_) {
    if (own.offset >= end) break;
    if (own.offset + own.length <= at) continue;
    if (write && own.shared) {
      rc = kFsLockViolation;  // a shared lock keeps its holder from writing too
      break;
    }
    if ((rc = probe(at, own.offset))) break;
    at = std::max(at, own.offset + own.length);
  }
  if (rc == kFsOk) rc = probe(at, end);
  if (rc) {
    ReleaseProbes(*taken);
    taken->clear();
  }
  return rc;
}

void File::ReleaseProbes(const std::vector<Range>& taken) {
  for (const Range& r : taken) OfdLock(fd_, F_OFD_SETLK, F_UNLCK, r.offset, r.length);
}

int File::Seek(int64_t offset, int origin, int64_t* new_pos) {
  if (fd_ < 0) return kFsInvalidHandle;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = pos_; break;
    case 2: {
      int64_t size;
      if (int rc = Size(&size)) return rc;
      base = size;
      break;
    }
    default: return kFsInvalidParameter;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return kFsNegativeSeek;
  pos_ = base + offset;
  if (new_pos) *new_pos = pos_;
  return kFsOk;
}

int File::Size(int64_t* size) const {
  if (fd_ < 0) return kFsInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return ErrnoToWin(errno);
  *size = st.st_size;
  return kFsOk;
}

int File::Truncate(int64_t size) {
  if (fd_ < 0) return kFsInvalidHandle;
  if (!WantsWrite(options_.access)) return kFsAccessDenied;
  if (!RangeOk(size, 0)) return kFsInvalidParameter;
  while (ftruncate(fd_, size) != 0) {
    if (errno != EINTR) return ErrnoToWin(errno);
  }
  return kFsOk;
}

int File::Flush() {
  if (fd_ < 0) return kFsInvalidHandle;
  if (!WantsWrite(options_.access)) return kFsAccessDenied;
  return SyncToDevice(fd_, true);
}

int File::LockRegion(int64_t offset, int64_t length) { return TakeLock(offset, length, false); }

int File::LockRegionShared(int64_t offset, int64_t length) {
  return TakeLock(offset, length, true);
}

int File::TakeLock(int64_t offset, int64_t length, bool shared) {
  if (fd_ < 0) return kFsInvalidHandle;
  if (shared && !fd_readable_) return kFsAccessDenied;
  if (length <= 0 || !RangeOk(offset, length)) return kFsInvalidParameter;
  for (const Range& own : locks_)
    if (own.offset < offset + length && offset < own.offset + own.length) return kFsLockViolation;
  // A descriptor that could only be opened for reading takes a shared lock: it
  // still keeps writers and other lockers out, though not other readers.
  short type = fd_writable_ && !shared ? F_WRLCK : F_RDLCK;
  for (int tries = 0;; ++tries) {
    int err = OfdLock(fd_, F_OFD_SETLK, type, offset, length);
    if (err == 0) break;
    if (err != EAGAIN && err != EACCES) return ErrnoToWin(err);
    // Another open's read probe lasts one transfer: give way to a shared lock
    // a few times before calling it a real one.
    if (tries >= kProbeYields || OthersLock(fd_, type, offset, length) != F_RDLCK)
      return kFsLockViolation;
    sched_yield();
  }
  Range r{offset, length, shared};
  locks_.insert(std::upper_bound(locks_.begin(), locks_.end(), r,
                                 [](const Range& a, const Range& b) { return a.offset < b.offset; }),
                r);
  return kFsOk;
}

int File::UnlockRegion(int64_t offset, int64_t length) {
  if (fd_ < 0) return kFsInvalidHandle;
  for (auto it = locks_.begin(); it != locks_.end(); ++it) {
    if (it->offset == offset && it->length == length) {
      int err = OfdLock(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
      locks_.erase(it);
      return err ? ErrnoToWin(err) : kFsOk;
    }
  }
  return kFsNotLocked;
}

int File::GetTimes(FileTimes* times) const {
  if (fd_ < 0) return kFsInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return ErrnoToWin(errno);
  times->write_ns = TimespecNs(st.st_mtim);
  times->access_ns = TimespecNs(st.st_atim);
  times->change_ns = TimespecNs(st.st_ctim);
  return kFsOk;
}

int File::SetWriteTime(int64_t unix_ns) {
  if (fd_ < 0) return kFsInvalidHandle;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  int64_t sec = unix_ns / 1'000'000'000, nsec = unix_ns % 1'000'000'000;
  if (nsec < 0) {
    nsec += 1'000'000'000;
    --sec;
  }
  ts[1].tv_sec = static_cast<time_t>(sec);
  ts[1].tv_nsec = static_cast<long>(nsec);
  if (futimens(fd_, ts) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

int File::GetDosTime(uint32_t* stamp) const {
  FileTimes t;
  if (int rc = GetTimes(&t)) return rc;
  int64_t sec = t.write_ns / 1'000'000'000;
  if (t.write_ns % 1'000'000'000 < 0) --sec;
  *stamp = DosTimeFromUnix(static_cast<time_t>(sec));
  return kFsOk;
}

int File::SetDosTime(uint32_t stamp) {
  if (fd_ < 0) return kFsInvalidHandle;
  time_t t;
  if (!DosTimeToUnix(stamp, &t)) return kFsInvalidParameter;
  return SetWriteTime(int64_t{t} * 1'000'000'000);
}

}  // namespace kelm::plat
