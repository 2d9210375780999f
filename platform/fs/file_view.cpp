#include "platform/fs/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/fs/errors.h"

namespace kelm::plat {

int FileView::Map(const File& f, int64_t length) {
  Unmap();
  if (!f.is_open()) return kFsInvalidHandle;
  if (length <= 0) return kFsOk;
  int fd;
  while ((fd = open(f.native_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0)
    if (errno != EINTR) return ErrnoToWin(errno);
  struct stat same, own;
  // The path must still name f's file.
  if (fstat(fd, &own) != 0 || fstat(f.fd(), &same) != 0 || own.st_ino != same.st_ino || own.st_dev != same.st_dev) {
    close(fd);
    return kFsAccessDenied;
  }
  void* p = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  const int err = errno;
  close(fd);
  if (p == MAP_FAILED) return ErrnoToWin(err);
  // A fault on a 2 MB folio of the page cache would map all of it at once
  // through one huge entry.
  madvise(p, static_cast<size_t>(length), MADV_NOHUGEPAGE);
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  first_window_ = start >> kWindowShift;
  const uint64_t windows = ((start + static_cast<uint64_t>(length) - 1) >> kWindowShift) - first_window_ + 1;
  touched_words_ = static_cast<size_t>((windows + 63) / 64);
  // Without the count the view could not let its pages go.
  touched_.reset(new (std::nothrow) std::atomic<uint64_t>[touched_words_]());
  if (!touched_) {
    munmap(p, static_cast<size_t>(length));
    return kFsNotEnoughMemory;
  }
  budget_windows_ = std::max<int64_t>(1, budget_ >> kWindowShift);
  held_.store(0, std::memory_order_relaxed);
  data_ = static_cast<const uint8_t*>(p);
  size_ = length;
  return kFsOk;
}

void FileView::Release_Pages() const {
  if (!data_) return;
  // The count goes first: a read that maps a window meanwhile is counted
  // again rather than missed. The whole view is let go: a fault on a large
  // folio of the page cache maps all of it, beyond the window counted.
  held_.store(0, std::memory_order_relaxed);
  for (size_t i = 0; i < touched_words_; ++i)
    if (touched_[i].load(std::memory_order_relaxed)) touched_[i].store(0, std::memory_order_relaxed);
  madvise(const_cast<uint8_t*>(data_), static_cast<size_t>(size_), MADV_DONTNEED);
}

void FileView::Unmap() {
  if (data_) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  touched_.reset();
  touched_words_ = 0;
}

}  // namespace kelm::plat
