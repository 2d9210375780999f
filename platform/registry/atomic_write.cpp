/*
 * Replaces files whole, creates folder chains, takes a lock file and reads through an open
 * descriptor. Failures travel as errno values, with 0 for success, while FileLock keeps its own in
 * error_. A replacement resolves links first, then fills a temporary file beside the target and
 * renames it as the last step, so an earlier failure leaves the old file untouched.
 */
#include "platform/registry/atomic_write.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelm::plat {

namespace {

// The final target of a path that may be a symbolic link (or a chain).
std::string ResolveLinks(const std::string& path) {
  std::string cur = path;
  // The bound ends the walk when links form a loop.
  for (int hops = 0; hops < 16; ++hops) {
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    char buf[PATH_MAX];
    ssize_t n = readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return cur;
    std::string target(buf, static_cast<size_t>(n));
    // A relative target counts from the link's own folder: /a/b pointing to c becomes /a/c.
    if (target[0] != '/') {
      size_t slash = cur.rfind('/');
      target = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + target;
    }
    cur = target;
  }
  return cur;
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                          bool keep_mode, int* keep_fd) {
  std::string target = ResolveLinks(path);
  struct stat old;
  if (keep_mode && stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  // The same folder means the same file system, which rename needs.
  std::string tmpl = target + ".tmpXXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // mkostemp creates the file with mode 0600, and fchmod sets the wanted mode regardless of the
  // umask.
  int err = fchmod(fd, mode) == 0 ? 0 : errno;
  if (!err) err = WriteAll(fd, bytes);
  // Flushed before the rename, so that after a crash the name does not lead to contents that never
  // reached the disk.
  if (!err && fsync(fd) != 0) err = errno;
  if (!err && rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    close(fd);
    unlink(tmpl.c_str());
    return err;
  }
  if (keep_fd)
    *keep_fd = fd;
  else
    close(fd);
  return 0;
}

int MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Trailing slashes are skipped to find the parent: for "/a/b//" the last other character is b,
  // the slash before it is at 2, and the recursion gets "/a".
  size_t slash = path.find_last_not_of('/');
  slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
  if (slash != std::string::npos && slash > 0) {
    int err = MakeFolders(path.substr(0, slash));
    if (err) return err;
  }
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

FileLock::FileLock(const std::string& lock_path) {
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  // Writers hold the lock for one small file write; a holder that stays
  // longer than this is stuck, and the caller gets a failure, not a hang.
  for (int tries = 0; tries < 5000; ++tries) {
    // Non-blocking tries 2 ms apart, 5000 of them, make up the ten-second limit.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    struct timespec ts = {0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  error_ = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
  close(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the flock
}

int ReadWholeFile(int fd, size_t max, std::string* out) {
  out->clear();
  char buf[65536];
  off_t off = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so the same descriptor can be read from the
    // start again.
    ssize_t n = pread(fd, buf, sizeof buf, off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // Checked before appending, so out never grows past max; on EFBIG it still holds the chunks
    // read so far.
    if (out->size() + static_cast<size_t>(n) > max) return EFBIG;
    out->append(buf, static_cast<size_t>(n));
    off += n;
  }
}

}  // namespace kelm::plat
