// Replacing a file atomically: the bytes go to a temporary file in the same
// folder, which is flushed and renamed over the old name, so a reader sees
// either the old file or the new one, never a part.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelm::plat {

// Writes bytes as the file at path (a symbolic link is followed, so the link
// stays). mode applies to a new file; an existing file keeps its mode when
// keep_mode is true. On success *keep_fd (optional) receives a read-only
// descriptor of the new file (the caller closes it). Returns 0 or an errno.
int ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                          bool keep_mode, int* keep_fd = nullptr);

// Creates a folder and its missing parents (new ones with mode 0700).
// Returns 0 or an errno.
int MakeFolders(const std::string& path);

// Holds an exclusive flock on a lock file (created 0600) for its lifetime.
// Waits up to about ten seconds for another holder; ok() tells the outcome.
class FileLock {
 public:
  explicit FileLock(const std::string& lock_path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Reads a whole file through an open descriptor (at most max bytes).
// Returns 0 or an errno (EFBIG when larger).
int ReadWholeFile(int fd, size_t max, std::string* out);

}  // namespace kelm::plat
